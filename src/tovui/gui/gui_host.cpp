// GuiHost: context, fonts, dialogs on screen, frames and GUI input.
//
// [SECTION] Platform callbacks
// [SECTION] Creation and destruction
// [SECTION] Accessors and display
// [SECTION] Dialogs
// [SECTION] Frame
// [SECTION] Input
#include "gui/gui_host.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <climits>
#include <span>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/log_categories.h"
#include "base/teardown_step.h"
#include "gui/base_font.h"
#include "gui/key_map.h"
#include "imgui_internal.h"
#include "tov/base/clock.h"
#include "tov/hid/keys.h"

namespace tov::ui {
namespace {

using log::Level;

// Printable ASCII and Latin-1. With the renderer creating textures, Dear
// ImGui 1.92 reads a font's ranges only for a legacy preload and otherwise
// takes any glyph a font has; what the base font lacks comes from the
// merged system fonts. ImGui keeps the pointer, so the table lives as long
// as the process.
constexpr ImWchar kBaseGlyphRanges[] = {0x0020, 0x00FF, 0};

#ifdef IMGUI_DISABLE_OBSOLETE_FUNCTIONS
// ImGui's Japanese table is among the functions this build of ImGui leaves
// out. The same blocks instead, with the whole unified-ideograph block in
// place of ImGui's selection of 2999 of them: glyphs are baked on demand
// (the renderer has textures), so a wider range costs nothing until a
// character is drawn, and fewer characters end up as boxes.
constexpr ImWchar kJapaneseGlyphRanges[] = {
    0x0020, 0x00FF,  // Basic Latin, Latin-1 Supplement
    0x3000, 0x30FF,  // CJK symbols and punctuation, Hiragana, Katakana
    0x31F0, 0x31FF,  // Katakana phonetic extensions
    0x4E00, 0x9FAF,  // CJK unified ideographs
    0xFF00, 0xFFEF,  // half-width characters
    0xFFFD, 0xFFFD,  // replacement character
    0,
};
#endif

// What the Japanese font leaves to the fallback font: Latin Extended-A and -B, the IPA
// extensions, spacing modifiers and combining marks, Greek, Cyrillic.
constexpr ImWchar kLeftToTheFallback[] = {0x0100, 0x052F, 0};

// Status failures that only say "there is no such file": the Japanese
// font is then simply not installed. Anything else (no permission, a loop
// of links, an I/O error) is a real failure of the check.
bool IsNotFound(const std::error_code& error) noexcept {
  return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory ||
         error == std::errc::filename_too_long || error == std::errc::invalid_argument;
}

// Dear ImGui copies font data it does not own, and frees data it owns. A mapped font file
// must be neither: it is added as owned (no copy), and this loader, Dear ImGui's own with
// one step in front, takes the ownership back as the atlas first reads the font, so that
// the atlas never frees it. The host unmaps the files after the context is gone.
bool BorrowFontSource(ImFontAtlas* atlas, ImFontConfig* source) {
  source->FontDataOwnedByAtlas = false;
  const ImFontLoader* reader = ImFontAtlasGetFontLoaderForStbTruetype();
  return reader->FontSrcInit == nullptr || reader->FontSrcInit(atlas, source);
}

const ImFontLoader* BorrowingFontLoader() {
  static const ImFontLoader loader = [] {
    ImFontLoader borrowing = *ImFontAtlasGetFontLoaderForStbTruetype();
    borrowing.Name = "stb_truetype on a mapped file";
    borrowing.FontSrcInit = &BorrowFontSource;
    return borrowing;
  }();
  return &loader;
}

// Game-controller buttons as Dear ImGui's gamepad keys; the Guide button has none (it
// opens the pad menu, which the UI system does).
ImGuiKey GamepadKey(std::uint8_t button) noexcept {
  switch (button) {
    case hid::kPadSouth: return ImGuiKey_GamepadFaceDown;
    case hid::kPadEast: return ImGuiKey_GamepadFaceRight;
    case hid::kPadWest: return ImGuiKey_GamepadFaceLeft;
    case hid::kPadNorth: return ImGuiKey_GamepadFaceUp;
    case hid::kPadBack: return ImGuiKey_GamepadBack;
    case hid::kPadStart: return ImGuiKey_GamepadStart;
    case hid::kPadLeftStick: return ImGuiKey_GamepadL3;
    case hid::kPadRightStick: return ImGuiKey_GamepadR3;
    case hid::kPadLeftShoulder: return ImGuiKey_GamepadL1;
    case hid::kPadRightShoulder: return ImGuiKey_GamepadR1;
    case hid::kPadDpadUp: return ImGuiKey_GamepadDpadUp;
    case hid::kPadDpadDown: return ImGuiKey_GamepadDpadDown;
    case hid::kPadDpadLeft: return ImGuiKey_GamepadDpadLeft;
    case hid::kPadDpadRight: return ImGuiKey_GamepadDpadRight;
    default: return ImGuiKey_None;
  }
}

// A stick's rest is rarely exactly 0: values inside the dead zone count as 0, and the
// rest of the travel is stretched to 0..1, as ImGui's own SDL backend does.
constexpr float kStickDeadZone = 0.25f;
float PastDeadZone(float value) noexcept {
  const float past = (value - kStickDeadZone) / (1.0f - kStickDeadZone);
  return past < 0.0f ? 0.0f : (past > 1.0f ? 1.0f : past);
}

// Where ImGui's mouse goes when nothing may stay hovered.
constexpr float kMouseAway = -FLT_MAX;

// Every input reaches ImGui through its event queue, in the order the driver
// reported it. ImGui then hands the queued events to its frames a few at a time
// (it trickles them): a press and a release of the same button or key that came
// in one pump land in two frames, so an instant click still clicks, and a
// modifier held for one key of a fast chord is down when that key is seen.
// Writing the IO's fields directly would keep only the last state of a pump.

// [SECTION] Platform callbacks
//
// Each finds its host through the user-data pointer it was installed with.

GuiHost* HostOfClipboard(ImGuiContext* context) noexcept {
  return context != nullptr ? static_cast<GuiHost*>(context->PlatformIO.Platform_ClipboardUserData) : nullptr;
}

const char* GetClipboardText(ImGuiContext* context) {
  GuiHost* host = HostOfClipboard(context);
  if (host == nullptr) return "";
  // ImGui only borrows the characters, until its next call for the same context.
  std::string& text = host->clipboard_text;
  text = host->get_clipboard ? host->get_clipboard() : std::string();
  // The clipboard is whatever another program put there. The growable text fields (the
  // console's line, the settings editor) take a paste whole, and Dear ImGui sizes its
  // buffers for it in int arithmetic, so a paste is cut to a bound first, at a
  // character's start so that no half character is left at its end.
  if (text.size() > GuiHost::kMaxPasteBytes) {
    std::size_t end = GuiHost::kMaxPasteBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
  }
  return text.c_str();
}

void SetClipboardText(ImGuiContext* context, const char* text) {
  GuiHost* host = HostOfClipboard(context);
  if (host == nullptr || !host->set_clipboard) return;
  host->set_clipboard(text != nullptr ? std::string_view(text) : std::string_view());
}

void SetImeData(ImGuiContext* context, ImGuiViewport*, ImGuiPlatformImeData* data) {
  if (context == nullptr || data == nullptr) return;
  auto* host = static_cast<GuiHost*>(context->PlatformIO.Platform_ImeUserData);
  if (host == nullptr) return;
  if (data->WantTextInput != host->text_input_active) {
    host->text_input_active = data->WantTextInput;
    if (host->on_text_input) host->on_text_input(data->WantTextInput);
  }
  if (!data->WantTextInput) {
    host->text_area.reset();  // the next field is told about afresh
    return;
  }
  if (!host->on_text_area) return;
  // Dear ImGui places the caret in its own units; the window's pixels are those
  // times the display scale. The area is the caret's line, from the caret on, so the
  // candidate window opens under what is being typed.
  const float scale = host->display_scale;
  const ui::TextInputRect area{
      static_cast<std::int32_t>(std::lround(data->InputPos.x * scale)),
      static_cast<std::int32_t>(std::lround(data->InputPos.y * scale)),
      std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(scale))),
      std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(data->InputLineHeight * scale)))};
  if (host->text_area == area) return;
  host->text_area = area;
  host->on_text_area(area, 0);
}

}  // namespace

// [SECTION] Creation and destruction

GuiHost::GuiHost(TextInputFn text_input, MouseCaptureFn mouse_capture, GetClipboardFn get_text,
                 SetClipboardFn set_text)
    : on_text_input(std::move(text_input)),
      on_mouse_capture(std::move(mouse_capture)),
      get_clipboard(std::move(get_text)),
      set_clipboard(std::move(set_text)) {}

Result<std::unique_ptr<GuiHost>> GuiHost::Create(TextInputFn on_text_input, MouseCaptureFn on_mouse_capture,
                                                 GetClipboardFn get_clipboard, SetClipboardFn set_clipboard,
                                                 FontFinder find_fonts) {
  std::unique_ptr<GuiHost> host(new GuiHost(std::move(on_text_input), std::move(on_mouse_capture),
                                            std::move(get_clipboard), std::move(set_clipboard)));
  // On failure the half-built host goes away here, and its destructor
  // destroys the context that was already made.
  if (Result<void> created = host->CreateContext(std::move(find_fonts)); !created) return ForwardError(created);
  return host;
}

Result<void> GuiHost::CreateContext(FontFinder find_fonts) {
  // Keeps the caller's context current and brings it back at the end, also
  // when a step below fails.
  ScopedGuiContext restore(ImGui::GetCurrentContext());
  context = ImGui::CreateContext();  // its own font atlas
  ImGui::SetCurrentContext(context);

  ImGuiPlatformIO& platform = ImGui::GetPlatformIO();
  platform.Platform_GetClipboardTextFn = &GetClipboardText;
  platform.Platform_SetClipboardTextFn = &SetClipboardText;
  platform.Platform_SetImeDataFn = &SetImeData;
  platform.Platform_ClipboardUserData = this;
  platform.Platform_ImeUserData = this;

  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // window positions are not kept between runs
  // The presenter creates and updates the font textures from ImGui's texture requests.
  io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  // Every overlay and the prompt can be used without a mouse: Tab and the arrows move the
  // focus, Space and Enter press. ImGui would then claim the keyboard for any focused
  // window, the debug read-out too; the host decides that itself (Frame), so ImGui's
  // own answer keeps saying only whether an item (a field being edited) has the keys.
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
  io.ConfigNavCaptureKeyboard = false;

  ImFontConfig base;
  base.PixelSnapH = true;
  base.OversampleH = 1;
  base.OversampleV = 1;
  if (io.Fonts->AddFontFromMemoryCompressedBase85TTF(BaseFontCompressedBase85(), 10.0f, &base, kBaseGlyphRanges) ==
      nullptr) {
    return MakeError(ErrorCode::Unavailable, "the embedded base font did not load");
  }

  const FontChoice fonts = find_fonts ? find_fonts() : FindSystemFonts();
  // Dear ImGui 1.92 takes every glyph a merged font has, whatever its ranges say, and the
  // first font that has one wins. Japanese fonts carry Latin Extended, Greek and Cyrillic in
  // their own full-width-minded shapes; those scripts come from the fallback instead when
  // there is one, so that they sit beside the base font's Latin like its own letters.
  std::error_code fallback_status;
  const bool fallback_exists = fonts.fallback && !fonts.fallback->path.empty() &&
                               std::filesystem::is_regular_file(fonts.fallback->path, fallback_status);
  Result<bool> japanese = MergeFont(*io.Fonts, fonts.japanese, {kJapaneseFontSize}, JapaneseGlyphRanges(*io.Fonts),
                                    fallback_exists ? kLeftToTheFallback : nullptr, "Japanese font");
  if (!japanese) return ForwardError(japanese);
  // After the Japanese font, so that its glyphs win where both have one. Its whole
  // character set, as far as it goes: glyphs are baked on demand, the first time a
  // character is drawn, so a wide font costs nothing for what nobody types. Its letters
  // are made as tall as the base font's, which a font of the same pixel size would not be.
  Result<bool> fallback =
      MergeFont(*io.Fonts, fonts.fallback, {kFallbackFontSize, U'H', U'H'}, nullptr, nullptr, "fallback font");
  if (!fallback) return ForwardError(fallback);
  // Then one font per script the two leave out, each at the size that matches the base font.
  FontChoice reported;
  reported.missing = fonts.missing;
  reported.fallback_missing = fonts.fallback_missing;
  for (const ScriptFont& script : fonts.scripts) {
    if (script.script >= Scripts().size()) continue;
    const ScriptFace& face = Scripts()[script.script];
    const std::string what = fmt::format("{} font", face.name);
    Result<bool> merged = MergeFont(*io.Fonts, script.file, {kFallbackFontSize, face.reference, face.base_reference},
                                    nullptr, nullptr, what.c_str());
    if (!merged) return ForwardError(merged);
    if (!*merged) reported.missing.push_back(script.script);
  }
  if (!*japanese) LogUi(Level::Warn, "Unable to load Japanese font, JP characters will be boxes");
  if (const std::string missing = MissingFontsWarning(reported); !missing.empty()) LogUi(Level::Warn, "{}", missing);

  tick_frequency = static_cast<double>(Clock::GetHostTickFrequency());
  last_tick = Clock::GetHostTickCount();
  return {};
}

Result<bool> GuiHost::MergeFont(ImFontAtlas& atlas, const std::optional<FontFile>& file, FontSize size,
                               const ImWchar* ranges, const ImWchar* exclude, const char* what) {
  if (!file || file->path.empty()) return false;
  std::error_code status_error;
  const std::filesystem::file_status status = std::filesystem::status(file->path, status_error);
  if (status_error && !IsNotFound(status_error)) {
    return MakeError(ErrorCode::IoError, fmt::format("unable to check the {} {}, {}", what, file->path, status_error.message()),
                     static_cast<std::uint32_t>(status_error.value()));
  }
  if (!std::filesystem::is_regular_file(status)) return false;
  const MappedFont* mapped = MapFontFile(file->path);
  if (mapped != nullptr && mapped->size() > static_cast<std::size_t>(INT_MAX)) return false;
  const auto bytes = mapped != nullptr ? std::span<const unsigned char>(
                                             static_cast<const unsigned char*>(mapped->data()), mapped->size())
                                       : std::span<const unsigned char>();

  ImFontConfig merged;
  merged.MergeMode = true;
  merged.PixelSnapH = true;
  merged.OversampleH = 1;
  merged.OversampleV = 1;
  merged.FontNo = file->index;
  merged.SizePixels = size.pixels;
  if (size.reference != 0 && !atlas.Sources.empty()) {
    const ImFontConfig& base = atlas.Sources[0];
    const auto base_bytes =
        std::span<const unsigned char>(static_cast<const unsigned char*>(base.FontData), static_cast<std::size_t>(base.FontDataSize));
    if (std::optional<float> matched =
            MatchingSize(base_bytes, base.SizePixels, bytes, file->index, size.reference, size.base_reference)) {
      merged.SizePixels = *matched;
    }
  }
  merged.GlyphExcludeRanges = exclude;  // copied by the atlas
  // A file that does not load is reported like a missing one, instead of
  // ImGui's own load-error assertion.
  merged.Flags |= ImFontFlags_NoLoadError;
  // Where files cannot be mapped (Windows), the atlas reads the file whole, as it does itself.
  if (mapped == nullptr) return atlas.AddFontFromFileTTF(file->path.c_str(), merged.SizePixels, &merged, ranges) != nullptr;
  // The atlas reads the mapped file where it lies instead of a copy of it.
  merged.FontData = mapped->data();
  merged.FontDataSize = static_cast<int>(mapped->size());
  merged.FontDataOwnedByAtlas = true;  // no copy; the loader below takes the ownership back
  merged.FontLoader = BorrowingFontLoader();
  if (ranges != nullptr) merged.GlyphRanges = ranges;
  return atlas.AddFont(&merged) != nullptr;
}

const MappedFont* GuiHost::MapFontFile(const std::string& path) {
  for (const std::unique_ptr<MappedFont>& file : font_files_) {
    if (file->path() == path) return file.get();
  }
  std::unique_ptr<MappedFont> file = MappedFont::Open(path);
  if (!file) return nullptr;
  font_files_.push_back(std::move(file));
  return font_files_.back().get();
}

const ImWchar* GuiHost::JapaneseGlyphRanges([[maybe_unused]] ImFontAtlas& atlas) {
#ifdef IMGUI_DISABLE_OBSOLETE_FUNCTIONS
  return kJapaneseGlyphRanges;
#else
  return atlas.GetGlyphRangesJapanese();
#endif
}

GuiHost::~GuiHost() {
  // Whoever listens is being torn down too.
  on_dialogs_changed = nullptr;
  on_escape = nullptr;
  chord_bound = nullptr;
  if (count_out != nullptr) count_out->store(0, std::memory_order_release);
  Clear();
  RunTeardownStep([this] { SwitchTextInputOff(); });
  // DestroyContext brings back the thread's current context, or none when
  // the current one was ours.
  if (context != nullptr) ImGui::DestroyContext(context);
  context = nullptr;
}

// [SECTION] Accessors and display

ImGuiStyle& GuiHost::GetStyle() {
  ScopedGuiContext scope(context);
  return ImGui::GetStyle();
}

ImGuiIO& GuiHost::GetIO() {
  ScopedGuiContext scope(context);
  return ImGui::GetIO();
}

ImFontAtlas* GuiHost::GetFontAtlas() {
  ScopedGuiContext scope(context);
  return ImGui::GetIO().Fonts;
}

void GuiHost::SetCountOut(std::atomic<std::int32_t>* counter) {
  count_out = counter;
  UpdateCounter();
}

void GuiHost::SetDisplay(std::uint32_t width, std::uint32_t height, float scale) {
  display_width = width;
  display_height = height;
  display_scale = scale > 0.0f ? scale : 1.0f;  // also catches NaN
}

void GuiHost::UpdateCounter() noexcept {
  if (count_out != nullptr) count_out->store(static_cast<std::int32_t>(entries.size()), std::memory_order_release);
}

void GuiHost::DialogsChanged() {
  UpdateCounter();
  if (on_dialogs_changed) on_dialogs_changed();
}

// [SECTION] Dialogs

const GuiHost::Entry* GuiHost::FindEntry(const IDialog* dialog) const {
  for (const Entry& entry : entries) {
    if (entry.dialog == dialog) return &entry;
  }
  return nullptr;
}

std::uint64_t GuiHost::Append(IDialog* dialog) {
  const std::uint64_t id = next_id++;
  entries.push_back(Entry{dialog, id});
  DialogsChanged();
  return id;
}

bool GuiHost::Contains(const IDialog* dialog) const { return FindEntry(dialog) != nullptr; }

std::uint64_t GuiHost::Show(IDialog* dialog) {
  if (dialog == nullptr) return 0;
  if (const Entry* shown = FindEntry(dialog)) return shown->id;
  return Append(dialog);
}

std::uint64_t GuiHost::Adopt(std::unique_ptr<IDialog> dialog) {
  if (dialog == nullptr) return 0;
  IDialog* raw = dialog.get();
  // A dialog that is already on screen keeps its one entry; it would
  // otherwise be drawn twice per frame.
  const Entry* shown = FindEntry(raw);
  // Room first: once the host owns the dialog it must also be on screen, or
  // nothing would ever draw or close it. When there is no room the dialog
  // goes with the exception (a prompt's destructor answers its caller).
  if (shown == nullptr) entries.reserve(entries.size() + 1);
  owned.push_back(std::move(dialog));
  return shown != nullptr ? shown->id : Append(raw);
}

void GuiHost::Remove(IDialog* dialog, std::uint64_t id) {
  ScopedGuiContext scope(context);  // a dialog's destructor may use ImGui
  std::size_t index = 0;
  while (index < entries.size() && entries[index].dialog != dialog) ++index;
  if (index == entries.size() || (id != 0 && entries[index].id != id)) return;

  // The next entry to draw keeps its turn.
  if (draw_index != -1 && static_cast<std::int64_t>(index) < draw_index) --draw_index;
  entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index));
  if (focused_dialog == dialog) focused_dialog = nullptr;

  for (auto it = owned.begin(); it != owned.end(); ++it) {
    if (it->get() == dialog) {
      retired.push_back(std::move(*it));
      owned.erase(it);
      break;
    }
  }

  if (draw_index == -1) {
    DestroyRetired();
    if (entries.empty()) {
      SwitchTextInputOff();
      ResetInput();
    }
  }
  DialogsChanged();
}

std::vector<std::unique_ptr<IDialog>> GuiHost::TakeOwned() noexcept {
  std::vector<std::unique_ptr<IDialog>> taken = std::move(owned);
  owned.clear();
  return taken;
}

void GuiHost::RetireOrDestroy(std::vector<std::unique_ptr<IDialog>> closing) {
  if (draw_index != -1) {
    // A dialog's Draw asked for this: the one drawing may be among them,
    // so all of them live until the frame has drawn every dialog.
    for (auto& dialog : closing) retired.push_back(std::move(dialog));
    return;
  }
  DestroyRetired();
  for (auto& dialog : closing) dialog.reset();
}

void GuiHost::CloseOwned() {
  ScopedGuiContext scope(context);
  // Taken out first, so Remove does not retire them one by one.
  std::vector<std::unique_ptr<IDialog>> closing = TakeOwned();
  for (const auto& dialog : closing) Remove(dialog.get(), 0);
  RetireOrDestroy(std::move(closing));
}

void GuiHost::Clear() {
  ScopedGuiContext scope(context);
  std::vector<std::unique_ptr<IDialog>> closing = TakeOwned();
  entries.clear();
  focused_dialog = nullptr;
  // Inside a frame, the frame does this itself once every dialog has drawn.
  if (draw_index == -1) {
    RunTeardownStep([this] { SwitchTextInputOff(); });
    RunTeardownStep([this] { ResetInput(); });
  }
  UpdateCounter();
  if (on_dialogs_changed) RunTeardownStep([this] { on_dialogs_changed(); });
  RetireOrDestroy(std::move(closing));
}

void GuiHost::DestroyRetired() {
  // A dialog's destructor may close further dialogs; those are retired
  // (and destroyed) by the next round.
  while (!retired.empty()) {
    std::vector<std::unique_ptr<IDialog>> batch = std::move(retired);
    retired.clear();
    for (auto& dialog : batch) dialog.reset();
  }
}

void GuiHost::SwitchTextInputOff() {
  if (!text_input_active) return;
  text_input_active = false;
  if (on_text_input) on_text_input(false);
}

// [SECTION] Frame

ImDrawData* GuiHost::Frame() {
  if (entries.empty() || draw_index != -1 || context == nullptr) return nullptr;
  ScopedGuiContext scope(context);
  ImGuiIO& io = ImGui::GetIO();

  const std::uint64_t now = Clock::GetHostTickCount();
  double dt = 0.0;
  if (now >= last_tick && tick_frequency > 0.0) dt = static_cast<double>(now - last_tick) / tick_frequency;
  if (!(dt > 0.0)) dt = 1.0 / 60.0;
  io.DeltaTime = static_cast<float>(dt);
  last_tick = now;

  io.DisplaySize = ImVec2(static_cast<float>(display_width) / display_scale,
                          static_cast<float>(display_height) / display_scale);
  // The GUI is laid out in units of 1/scale of the window's pixels, and the presenter
  // stretches it over them: at a scale of 2 every size is twice as many pixels. Telling
  // ImGui the same makes it bake the glyphs at that density, so text is drawn sharp at the
  // larger size instead of as magnified 10-pixel glyphs.
  io.DisplayFramebufferScale = ImVec2(display_scale, display_scale);

  // NewFrame turns a dialog's request for the keyboard into WantCaptureKeyboard and
  // forgets it; only here can the request be told from a text field having the keyboard.
  const bool claimed = context->WantCaptureKeyboardNextFrame > 0;
  ImGui::NewFrame();
  want_capture_mouse = io.WantCaptureMouse;
  const ImGuiWindow* nav_window = context->NavWindow;
  // An open list (a combo's) takes Escape for itself, as a field being edited does.
  const bool popup_focused = nav_window != nullptr && (nav_window->Flags & ImGuiWindowFlags_Popup) != 0 &&
                             (nav_window->Flags & ImGuiWindowFlags_Tooltip) == 0;
  field_keyboard = io.WantCaptureKeyboard || popup_focused;
  keyboard_navigation = io.NavActive && Navigable(nav_window);
  want_capture_keyboard = io.WantCaptureKeyboard;
  keyboard_claimed = claimed && want_capture_keyboard;
  // A field that the pad started editing gets the on-screen keyboard.
  keyboard_.Follow(io.WantTextInput, input_from_pad_ || context->NavInputSource == ImGuiInputSource_Gamepad);

  // A Draw that throws is not caught here, but it must not leave the host
  // believing a frame still runs (which would refuse every later frame)
  // nor leave ImGui's frame open.
  struct FrameUnwind {
    GuiHost* host;
    bool finished = false;
    ~FrameUnwind() {
      if (finished) return;
      host->draw_index = -1;
      ImGui::SetCurrentContext(host->context);
      ImGui::EndFrame();
      host->DestroyRetired();
    }
  } unwind{this};

  draw_index = 0;
  drawn_windows_.clear();
  while (draw_index < static_cast<std::int64_t>(entries.size())) {
    ImGui::SetCurrentContext(context);  // a dialog may have switched contexts
    const Entry entry = entries[static_cast<std::size_t>(draw_index)];
    ++draw_index;
    const int first_window = context->WindowsActiveCount;
    const bool keep = entry.dialog->Draw(io);
    drawn_windows_.push_back(DrawnWindows{entry.dialog, first_window, context->WindowsActiveCount});
    if (!keep) {
      entry.dialog->OnClose();
      Remove(entry.dialog, entry.id);
    }
  }
  unwind.finished = true;
  draw_index = -1;
  DestroyRetired();
  ImGui::SetCurrentContext(context);
  if (!entries.empty()) keyboard_.Draw(io);

  ImGui::SetCurrentContext(context);
  ImGui::Render();
  ImDrawData* draw_data = ImGui::GetDrawData();
  FindFocusedDialog();

  if (clear_mouse_pos) {
    // A lifted finger leaves nothing hovered. When the lift itself is still
    // queued (a tap within one pump trickles over two frames), the mouse
    // leaves after it, so the release still lands where the finger was.
    clear_mouse_pos = false;
    if (context->InputEventsQueue.empty()) {
      io.MousePos = ImVec2(kMouseAway, kMouseAway);
    } else {
      io.AddMousePosEvent(kMouseAway, kMouseAway);
    }
  }
  if (entries.empty()) {
    SwitchTextInputOff();
    ResetInput();
  }
  return draw_data;
}

bool GuiHost::Navigable(const ImGuiWindow* window) noexcept {
  // Read before any window began in this frame: the accumulated mask is the last frame's.
  // A window with only text in it that does not scroll (the debug read-out, the frame
  // graph) has nothing for the keys to do, and the title keeps them while it has focus.
  return window != nullptr && (window->DC.NavLayersActiveMaskNext != 0 || window->ScrollMax.y > 0.0f);
}

void GuiHost::FindFocusedDialog() {
  // Render has ended the frame, and with it the clicks that move the focus.
  focused_dialog = nullptr;
  const ImGuiWindow* focused = context->NavWindow;
  if (focused == nullptr || focused->LastFrameActive != context->FrameCount) return;
  const int order = focused->BeginOrderWithinContext;
  for (const DrawnWindows& drawn : drawn_windows_) {
    if (order < drawn.first || order >= drawn.end) continue;
    // A dialog that closed itself during the frame has no focus to give.
    for (const Entry& entry : entries) {
      if (entry.dialog == drawn.dialog) focused_dialog = entry.dialog;
    }
    return;
  }
}

// [SECTION] Input

bool GuiHost::KeepsKeyPress(const InputEvent& event) const noexcept {
  if (event.type != InputEventType::KeyDown || entries.empty()) return false;
  const std::uint32_t chord = hid::MakeChord(event.key, event.modifiers);
  if (want_capture_keyboard) return keyboard_claimed || GuiKeyboardKeepsChord(chord);
  // Moving the focus takes only its own keys; the rest (letters, F-keys) stays the title's
  // and the bindings'. A key bound to an action (an overlay on Tab) goes to its binding.
  return keyboard_navigation && NavigationUsesChord(chord) && !(chord_bound && chord_bound(chord));
}

void GuiHost::StopFollowingTouch() noexcept {
  touch_followed = false;
  touch_pointer = -1;
}

void GuiHost::QueueMouseButton(ImGuiIO& io, int button, bool down) {
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << button);
  if (((mouse_buttons_down & bit) != 0) == down) return;
  mouse_buttons_down = static_cast<std::uint8_t>(down ? mouse_buttons_down | bit : mouse_buttons_down & ~bit);
  io.AddMouseButtonEvent(button, down);
}

void GuiHost::ReleaseMouseButtons(ImGuiIO& io) {
  for (int button = 0; button < ImGuiMouseButton_COUNT; ++button) QueueMouseButton(io, button, false);
}

void GuiHost::FollowMouse(ImGuiIO& io, const InputEvent& event) {
  io.AddMouseSourceEvent(ImGuiMouseSource_Mouse);
  // The real mouse takes over from a followed touch.
  if (touch_followed) {
    StopFollowingTouch();
    ReleaseMouseButtons(io);
  }
  clear_mouse_pos = false;
  io.AddMousePosEvent(event.x / display_scale, event.y / display_scale);
}

void GuiHost::OnInput(InputEvent& event) {
  if (entries.empty() || context == nullptr) return;
  ScopedGuiContext scope(context);
  ImGuiIO& io = ImGui::GetIO();

  const bool from_pad = event.type >= InputEventType::PadButtonDown && event.type <= InputEventType::PadAxis;
  if (event.type == InputEventType::KeyDown || event.type == InputEventType::MouseDown || from_pad) {
    input_from_pad_ = from_pad;
  }
  // A field being edited when the pad is first used there (a prompt that came up with its
  // field active) gets the keyboard at once; that press only brings it up.
  if (event.type == InputEventType::PadButtonDown && io.WantTextInput && !keyboard_.Visible()) {
    keyboard_.Follow(true, true);
    if (keyboard_.Visible()) {
      event.handled = true;
      return;
    }
  }

  switch (event.type) {
    case InputEventType::KeyDown:
    case InputEventType::KeyUp: {
      const bool down = event.type == InputEventType::KeyDown;
      const bool kept = KeepsKeyPress(event);
      // Escape that no field, open list, capture or prompt takes closes the dialog the
      // user is in, also while the keys move its focus. ImGui does not see it then: the
      // window that gets the focus next would take it for its own (a selection cleared).
      if (down && !field_keyboard && !keyboard_claimed && event.key == hid::kKeyEscape && event.modifiers == 0 &&
          focused_dialog != nullptr && on_escape && on_escape(focused_dialog)) {
        event.handled = true;
        break;
      }
      if (const ImGuiKey key = MapVirtualKey(event.key); key != ImGuiKey_None) io.AddKeyEvent(key, down);
      if (const ImGuiKey modifier = ModifierOfVirtualKey(event.key); modifier != ImGuiKey_None) {
        io.AddKeyEvent(modifier, down);
      }
      // A press the GUI has no use for (an F-key, Ctrl+Q in a text field) is still the
      // key bindings' and the listeners'. The title does not get it either way while the
      // GUI wants the keyboard (the UI system's routing).
      if (down ? kept : io.WantCaptureKeyboard) event.handled = true;
      break;
    }
    case InputEventType::Char:
      // Every code point ImGui's characters hold (32-bit ones, emoji included); 0 is no
      // character at all.
      if (event.character >= 1 && event.character <= IM_UNICODE_CODEPOINT_MAX) io.AddInputCharacter(event.character);
      // Typed text is the GUI's only while it wants the keyboard or text. A dialog that
      // takes no keys (a toast, the debug read-out) leaves it to the title, as it leaves
      // the key presses.
      // While the keys move the focus, the Space that presses an item types a blank for nobody.
      if (io.WantCaptureKeyboard || io.WantTextInput || (keyboard_navigation && event.character == ' ')) {
        event.handled = true;
      }
      break;
    case InputEventType::MouseMove:
      FollowMouse(io, event);
      break;
    case InputEventType::MouseWheel:
      FollowMouse(io, event);
      io.AddMouseWheelEvent(0.0f, event.wheel);
      break;
    case InputEventType::MouseDown:
    case InputEventType::MouseUp: {
      FollowMouse(io, event);
      if (event.button > hid::kMouseRight) break;  // ImGui gets the left and right buttons only
      const int button = event.button;
      const bool was_any = mouse_buttons_down != 0;
      QueueMouseButton(io, button, event.type == InputEventType::MouseDown);
      const bool is_any = mouse_buttons_down != 0;
      if (was_any != is_any && on_mouse_capture) on_mouse_capture(is_any);
      break;
    }
    case InputEventType::PadButtonDown:
    case InputEventType::PadButtonUp: {
      // While the on-screen keyboard is up, the pad types.
      if (keyboard_.OnPad(event, io)) {
        event.handled = true;
        break;
      }
      const bool down = event.type == InputEventType::PadButtonDown;
      // East backs out as Escape does: out of a field or a list, then the dialog closes.
      if (down && event.button == hid::kPadEast && !field_keyboard && !keyboard_claimed && focused_dialog != nullptr &&
          on_escape && on_escape(focused_dialog)) {
        event.handled = true;
        break;
      }
      if (const ImGuiKey key = GamepadKey(event.button); key != ImGuiKey_None) {
        io.AddKeyEvent(key, down);
        event.handled = true;
      }
      break;
    }
    case InputEventType::PadAxis: {
      if (keyboard_.OnPad(event, io)) {
        event.handled = true;
        break;
      }
      const float value = event.x;
      const auto both = [&io](ImGuiKey negative, ImGuiKey positive, float v) {
        const float back = PastDeadZone(-v), forth = PastDeadZone(v);
        io.AddKeyAnalogEvent(negative, back > 0.1f, back);
        io.AddKeyAnalogEvent(positive, forth > 0.1f, forth);
      };
      switch (event.button) {
        case hid::kPadLeftX: both(ImGuiKey_GamepadLStickLeft, ImGuiKey_GamepadLStickRight, value); break;
        case hid::kPadLeftY: both(ImGuiKey_GamepadLStickUp, ImGuiKey_GamepadLStickDown, value); break;
        case hid::kPadRightX: both(ImGuiKey_GamepadRStickLeft, ImGuiKey_GamepadRStickRight, value); break;
        case hid::kPadRightY: both(ImGuiKey_GamepadRStickUp, ImGuiKey_GamepadRStickDown, value); break;
        case hid::kPadLeftTrigger: io.AddKeyAnalogEvent(ImGuiKey_GamepadL2, value > 0.1f, value); break;
        case hid::kPadRightTrigger: io.AddKeyAnalogEvent(ImGuiKey_GamepadR2, value > 0.1f, value); break;
        default: break;
      }
      event.handled = true;
      break;
    }
    default:
      break;
  }
}

void GuiHost::SetGamepadConnected(bool connected) {
  if (context == nullptr) return;
  ScopedGuiContext scope(context);
  ImGuiIO& io = ImGui::GetIO();
  // ImGui navigates with a pad only while the backend says it has one.
  if (connected) {
    io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
  } else {
    io.BackendFlags &= ~ImGuiBackendFlags_HasGamepad;
  }
}

void GuiHost::OnFocus(bool focused) {
  if (entries.empty() || context == nullptr) return;
  ScopedGuiContext scope(context);
  ImGuiIO& io = ImGui::GetIO();
  // ImGui forgets every key and button when the window loses focus (no release,
  // so a held button is no click); the host forgets its buttons with it, and a GUI
  // press that held the mouse captured ends.
  if (!focused) {
    if (!touch_followed && mouse_buttons_down != 0 && on_mouse_capture) on_mouse_capture(false);
    mouse_buttons_down = 0;
    StopFollowingTouch();
  }
  io.AddFocusEvent(focused);
}

void GuiHost::OnTouch(const WindowEvent& event) {
  if (entries.empty() || context == nullptr || event.kind != WindowEventKind::Touch) return;
  ScopedGuiContext scope(context);
  ImGuiIO& io = ImGui::GetIO();

  if (event.phase == kTouchDown) {
    // A finger takes the emulated mouse from a real mouse button held down.
    if (!touch_followed && mouse_buttons_down != 0) {
      ReleaseMouseButtons(io);
      if (on_mouse_capture) on_mouse_capture(false);
    }
    // The newest finger wins, whatever its id (-1 included: its lift must
    // find it followed, or the emulated button would stay down).
    touch_pointer = event.pointer_id;
    touch_followed = true;
  } else if (!touch_followed || event.pointer_id != touch_pointer) {
    return;  // not the finger being followed
  }

  // A finger has no hover: ImGui sees it arrive one frame before it presses.
  io.AddMouseSourceEvent(ImGuiMouseSource_TouchScreen);
  io.AddMousePosEvent(event.x / display_scale, event.y / display_scale);
  if (event.phase == kTouchUp || event.phase == kTouchCancelled) {
    QueueMouseButton(io, ImGuiMouseButton_Left, false);
    StopFollowingTouch();
    clear_mouse_pos = true;
  } else {
    QueueMouseButton(io, ImGuiMouseButton_Left, true);
    clear_mouse_pos = false;
  }
}

void GuiHost::ResetInput() {
  if (context != nullptr) {
    ScopedGuiContext scope(context);
    ImGuiIO& io = ImGui::GetIO();
    if (!touch_followed && mouse_buttons_down != 0 && on_mouse_capture) on_mouse_capture(false);
    // Forgotten, not released: the events still queued for the next frame go
    // too. ClearInputKeys leaves the queue alone, and a press that closed the
    // last dialog (or a Ctrl of its chord, whose release ImGui never sees)
    // would be replayed when the GUI opens again; a held Ctrl makes text
    // fields ignore typing.
    io.ClearEventsQueue();
    io.ClearInputMouse();  // off-screen, every button up, no wheel
    io.ClearInputKeys();
    // What the last frame wanted belonged to the dialogs that were on screen then. ImGui
    // works these out again only in its next NewFrame, and until then a dialog that
    // comes up (a toast) would find the GUI still taking the keyboard of a console that
    // has gone: the keys pressed before its first frame would reach nobody.
    io.WantCaptureKeyboard = false;
    io.WantCaptureMouse = false;
    io.WantTextInput = false;
    // The focus mark of the dialogs that went goes with them: the next overlay opens with
    // none shown, so that a first Tab lands on its first item (a search box) instead of
    // stepping past the item the window remembers.
    context->NavCursorVisible = false;
  }
  mouse_buttons_down = 0;
  StopFollowingTouch();
  clear_mouse_pos = false;
  want_capture_mouse = false;
  want_capture_keyboard = false;
  field_keyboard = false;
  keyboard_navigation = false;
  keyboard_claimed = false;
  focused_dialog = nullptr;
  keyboard_.Hide();
}

}  // namespace tov::ui
