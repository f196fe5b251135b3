// The launcher's settings.
#include "shell/launcher.h"

namespace kiln {

int fullscreen = 0;
int loop_music = 0;
int antialias = 0;
int display_mode_index = -1;
// Until the launcher has run, the screen is taken to be 16:9, which needs no letterbox.
float screen_aspect = 16.0f / 9.0f;
float letterbox_scale = 1.0f;

}  // namespace kiln
