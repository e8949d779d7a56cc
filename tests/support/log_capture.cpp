/*
 * Reads captured log messages back by copying them out of the sink, then filtering the copies, so
 * results stay valid after the capture ends.
 */
#include "log_capture.h"

namespace tov::test {

std::vector<std::string> CapturedTexts(const log::LogCaptureSink& sink, std::string_view category, log::Level level) {
  std::vector<log::CapturedMessage> messages;
  // Starting at 0 asks for everything the sink still holds.
  sink.CopySince(0, messages);
  std::vector<std::string> texts;
  for (const log::CapturedMessage& message : messages) {
    if (message.category == category && message.level == level) texts.push_back(message.text);
  }
  return texts;
}

LogCapture::LogCapture(std::size_t capacity) : sink_(capacity), attached_(log::AttachSink(sink_)) {}

// Detaches before `sink_` is destroyed, so the logging core is not left with a dangling sink.
LogCapture::~LogCapture() { attached_.Reset(); }

std::vector<std::string> LogCapture::Texts(std::string_view category, log::Level level) const {
  return CapturedTexts(sink_, category, level);
}

bool LogCapture::Contains(std::string_view piece) const {
  for (const log::CapturedMessage& message : Messages()) {
    // An empty `piece` matches the first message, but the answer is still false when nothing was
    // captured.
    if (message.text.find(piece) != std::string::npos) return true;
  }
  return false;
}

std::vector<log::CapturedMessage> LogCapture::Messages() const {
  std::vector<log::CapturedMessage> messages;
  sink_.CopySince(0, messages);
  return messages;
}

}  // namespace tov::test
