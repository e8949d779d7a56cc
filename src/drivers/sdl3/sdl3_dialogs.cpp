// The SDL3 UI driver's native dialogs: message boxes and file dialogs.
//
// SDL wants both started on the thread that owns the window. Calls from
// other threads are therefore handed to the UI thread while a window is open
// (it pumps, so it picks them up); the caller waits for the answer. A file
// dialog answers through a callback that may come on any thread; the
// caller's wait is a condition, and on the UI thread the wait keeps SDL's
// event loop turning.
#include <chrono>
#include <utility>

#include <SDL3/SDL_dialog.h>
#include <SDL3/SDL_error.h>
#include <SDL3/SDL_messagebox.h>
#include <SDL3/SDL_properties.h>
#include <fmt/format.h>

#include "sdl3_driver_impl.h"

namespace tov::drivers::sdl3 {
namespace {

SDL_MessageBoxFlags SeverityFlags(std::uint8_t severity) noexcept {
  switch (severity) {
    case 1: return SDL_MESSAGEBOX_WARNING;
    case 2: return SDL_MESSAGEBOX_ERROR;
    default: return SDL_MESSAGEBOX_INFORMATION;
  }
}

std::unexpected<Error> WindowClosedError(std::string_view what) {
  return MakeError(ErrorCode::Unavailable, fmt::format("the window closed before the {} was shown", what));
}

// One file dialog in flight. The filters must outlive the dialog, so they
// live here; the callback and the waiter share the record.
struct FileDialogCall : Handoff<ui::FileDialogResult> {
  explicit FileDialogCall(const ui::FileDialogRequest& request_in) : request(request_in) {
    filters.reserve(request.filters.size());
    for (const ui::FileFilter& filter : request.filters) {
      filters.push_back(SDL_DialogFileFilter{filter.name.c_str(), filter.pattern.c_str()});
    }
  }
  ui::FileDialogRequest request;
  std::vector<SDL_DialogFileFilter> filters;
};

// The callback's user data: a reference of its own, released by the callback.
using CallReference = std::shared_ptr<FileDialogCall>;

void SDLCALL OnFileDialogDone(void* userdata, const char* const* files, int filter) {
  std::unique_ptr<CallReference> reference(static_cast<CallReference*>(userdata));
  FileDialogCall& call = **reference;
  if (files == nullptr) {
    // SDL's error is kept per thread; this is the thread that failed.
    call.Finish(MakeError(ErrorCode::Unavailable, fmt::format("SDL file dialog: {}", SDL_GetError())));
    return;
  }
  ui::FileDialogResult result;
  for (const char* const* file = files; *file != nullptr; ++file) {
    // Some back ends report a cancelled dialog as one empty path.
    if (**file != '\0') result.paths.emplace_back(*file);
  }
  result.filter = filter >= 0 ? filter : -1;
  call.Finish(std::move(result));
}

std::optional<SDL_FileDialogType> DialogType(ui::FileDialogKind kind) noexcept {
  switch (kind) {
    case ui::FileDialogKind::OpenFile: return SDL_FILEDIALOG_OPENFILE;
    case ui::FileDialogKind::SaveFile: return SDL_FILEDIALOG_SAVEFILE;
    case ui::FileDialogKind::OpenFolder: return SDL_FILEDIALOG_OPENFOLDER;
  }
  return std::nullopt;
}

// Starts the dialog; its answer arrives in `call`, possibly at once.
void StartFileDialog(const std::shared_ptr<FileDialogCall>& call, SDL_Window* parent) {
  const ui::FileDialogRequest& request = call->request;
  const std::optional<SDL_FileDialogType> type = DialogType(request.kind);
  if (!type) {
    call->Finish(MakeError(ErrorCode::InvalidArgument, "unknown file dialog kind"));
    return;
  }
  SDL_PropertiesID props = SDL_CreateProperties();
  if (props == 0) {
    call->Finish(MakeError(ErrorCode::Unavailable, fmt::format("SDL file dialog: {}", SDL_GetError())));
    return;
  }
  if (!call->filters.empty()) {
    SDL_SetPointerProperty(props, SDL_PROP_FILE_DIALOG_FILTERS_POINTER, call->filters.data());
    SDL_SetNumberProperty(props, SDL_PROP_FILE_DIALOG_NFILTERS_NUMBER, static_cast<Sint64>(call->filters.size()));
  }
  if (parent != nullptr) SDL_SetPointerProperty(props, SDL_PROP_FILE_DIALOG_WINDOW_POINTER, parent);
  if (!request.default_location.empty()) {
    SDL_SetStringProperty(props, SDL_PROP_FILE_DIALOG_LOCATION_STRING, request.default_location.c_str());
  }
  if (!request.title.empty()) SDL_SetStringProperty(props, SDL_PROP_FILE_DIALOG_TITLE_STRING, request.title.c_str());
  SDL_SetBooleanProperty(props, SDL_PROP_FILE_DIALOG_MANY_BOOLEAN, request.allow_many);
  SDL_ShowFileDialogWithProperties(*type, &OnFileDialogDone, new CallReference(call), props);
  // SDL has taken what it needs from the properties; the filters stay in `call`.
  SDL_DestroyProperties(props);
}

}  // namespace

Result<std::int32_t> Sdl3Driver::ShowMessageBoxHere(std::uint8_t severity, const std::string& title,
                                                    const std::string& message,
                                                    const std::vector<std::string>& buttons) {
  static const std::vector<std::string> kOk{"OK"};
  const std::vector<std::string>& labels = buttons.empty() ? kOk : buttons;
  std::vector<SDL_MessageBoxButtonData> data(labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    data[i].buttonID = static_cast<int>(i);
    data[i].text = labels[i].c_str();
    if (i == 0) data[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (i + 1 == labels.size()) data[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
  }
  SDL_MessageBoxData box{};
  box.flags = SeverityFlags(severity) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  box.window = OnUiThread() ? window_ : nullptr;
  box.title = title.c_str();
  box.message = message.c_str();
  box.numbuttons = static_cast<int>(data.size());
  box.buttons = data.data();
  int pressed = -1;
  if (!SDL_ShowMessageBox(&box, &pressed)) {
    return MakeError(ErrorCode::Unavailable, fmt::format("SDL message box: {}", SDL_GetError()));
  }
  return pressed;
}

Result<std::int32_t> Sdl3Driver::ShowMessageBox(std::uint8_t severity, std::string_view title,
                                                std::string_view message, std::span<const std::string> buttons) {
  if (!video_held_) return MakeError(ErrorCode::InvalidState, "the SDL3 driver is shut down");
  std::string title_text(title);
  std::string message_text(message);
  std::vector<std::string> labels(buttons.begin(), buttons.end());
  if (!OnUiThread()) {
    auto answer = std::make_shared<Handoff<std::int32_t>>();
    UiTask task;
    task.run = [this, answer, severity, title_text, message_text, labels] {
      answer->Finish(ShowMessageBoxHere(severity, title_text, message_text, labels));
    };
    task.cancel = [answer] { answer->Finish(WindowClosedError("message box")); };
    if (HandToUiThread(std::move(task))) return answer->Take();
    // No window, so the UI thread pumps nothing of ours: show it here.
  }
  return ShowMessageBoxHere(severity, title_text, message_text, labels);
}

Result<ui::FileDialogResult> Sdl3Driver::ShowFileDialog(const ui::FileDialogRequest& request) {
  if (!video_held_) return MakeError(ErrorCode::InvalidState, "the SDL3 driver is shut down");
  auto call = std::make_shared<FileDialogCall>(request);
  if (!OnUiThread()) {
    UiTask task;
    task.run = [this, call] { StartFileDialog(call, window_); };
    task.cancel = [call] { call->Finish(WindowClosedError("file dialog")); };
    if (!HandToUiThread(std::move(task))) StartFileDialog(call, nullptr);
    return call->Take();
  }
  StartFileDialog(call, window_);
  // Keep SDL's loop turning: some dialogs answer from inside SDL's pump, and
  // the window system expects the window to keep answering. What arrives
  // meanwhile waits in `pending_` for the next PumpEvents.
  while (!call->IsDone()) {
    DrainSdl();
    RunUiTasks();
    call->WaitFor(std::chrono::milliseconds(10));
  }
  return call->Take();
}

}  // namespace tov::drivers::sdl3
