// FFmpeg's error codes as text, for messages that say what went wrong.
#pragma once

#include <string>

extern "C" {
#include <libavutil/error.h>
}

namespace kiln {

// The text of an FFmpeg error code, such as "No space left on device".
inline std::string av_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace kiln
