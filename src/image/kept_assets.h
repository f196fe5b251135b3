// The program-wide slot that holds every asset made.
//
// Textures, meshes, render targets and the music's bytes are made once and never
// released: the process exit frees them. The show names most of them in slots of their
// own, but it also makes assets it never uses, and the screen's entry of the render-target
// stack is replaced when the entry points are loaded again. Each creator therefore hands
// its record here as well, so that every asset stays reachable until the process ends and
// a memory checker tells what is kept from what is really lost.
//
// Limits: for assets only, which are made at start-up; each one kept costs a small heap
// node, and nothing is ever taken off the list.
#pragma once

namespace kiln {

// Keeps record reachable until the process ends.
void keep_asset(const void* record);

}  // namespace kiln
