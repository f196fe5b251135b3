// libasound's error handler, swapped while SDL looks for an output.
#include "platform/alsa_messages.h"

#include <alsa/asoundlib.h>

namespace kiln {

namespace {

void drop_message(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void quiet_alsa_messages() { snd_lib_error_set_handler(drop_message); }

// A null handler is libasound's own, which prints to standard error.
void restore_alsa_messages() { snd_lib_error_set_handler(nullptr); }

}  // namespace kiln
