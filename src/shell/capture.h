// Capture mode: the show as a frame-exact picture sequence, for turning it into a video.
//
// With the command line "dw" the show's clock no longer follows the music: frame k shows
// the music at k x 40 ms (25 frames a second of show time, however long a frame takes to
// draw), the music (paused, so that only the frames' own times move it) is moved there at
// the start of the frame, and the finished frame is written to "zqw%05i.bmp" in the
// working folder, numbered from 00000. The capture ends with the frame whose time reaches
// the music's end. A frame file that cannot be written ends the run with a fatal error, so
// no video silently loses a frame.
//
// Three settings in the environment, read when capture starts, reach beyond that for
// people who make videos; unset, capture is as above:
//   KILN_CAPTURE_FPS   frames a second of show time (default 25): frame k shows k x 1000 /
//                      fps ms, truncated to whole milliseconds;
//   KILN_CAPTURE_FROM  the first beat of a section (default 0): frames before it are not
//                      written, and the files keep the numbers they have in a whole capture;
//   KILN_CAPTURE_TO    the beat at which the section ends (default: the end of the music).
// A frame of a section is byte-identical to the frame of the same time in a whole capture.
// A frame file appears under its name only once whole ("zqw%05i.bmp.part" until then).
//
// Others make a video instead of (or besides) the frame files:
//   KILN_CAPTURE_VIDEO    an MP4 file (H.264) that the section's frames go to, encoded on a
//                         thread of their own as they are drawn; frame k of the video has
//                         time k / fps, and the file takes its name only once it holds every
//                         frame of the section: a capture ended before (Esc, a quit signal)
//                         leaves none, with a fatal error. No frame file is written then,
//                         unless KILN_CAPTURE_FRAMES says where;
//   KILN_CAPTURE_FRAMES   the folder for the frame files (default: the working folder);
//   KILN_CAPTURE_CRF      x264's quality, 0 to 51, lower is better (21);
//   KILN_CAPTURE_PRESET   x264's preset, ultrafast to veryslow (faster);
//   KILN_CAPTURE_LOSSLESS 1: x264's lossless RGB mode, whose decoded frames equal the files;
//   KILN_CAPTURE_THREADS  the encoder's threads (0: x264's choice);
//   KILN_CAPTURE_SEAL     a key that every finished video is sealed with, with the GL
//                         renderer that drew it ("KEY\nRENDERER; OpenGL VERSION"): NAME.seal
//                         beside it (video/digests.h) is on the disk before it takes its name.
// One more lets a program that shares a capture out among several kilns steer each one:
//   KILN_CAPTURE_ORDERS  1: kiln takes orders, one a line, on its standard input:
//                        "to BEAT"    the section now ends at BEAT (after the frame being
//                                     drawn, if that is already past it);
//                        "next FROM TO TARGET"  after this section, capture the section
//                                     from beat FROM to beat TO into TARGET: a folder,
//                                     which becomes the working folder, or with
//                                     KILN_CAPTURE_VIDEO the file of its video.
//                      Before its first frame kiln writes "renderer TEXT" on its
//                      standard output (the GL renderer and version that draw the
//                      pictures); for every frame K it writes "frame K", and
//                      at a section's end "done FRAMES" (the frames the section
//                      gave, its video whole); it waits for its next section, and ends when
//                      the orders' input ends. A section that follows another begins with the
//                      frame before it drawn and not written, as a section's start does,
//                      unless it starts at the frame after the last one written: it then
//                      goes on from there. A line that is no order is a fatal error.
// Main thread, with the GL context current.
#pragma once

#include <string>

#include "video/frame_files.h"
#include "video/video_writer.h"

namespace kiln {

// The next frame to draw and the next file to write; they advance together.
extern int capture_frame;
extern int capture_count;

// The capture settings, as read from the environment.
struct CaptureSettings {
  int fps = 25;             // frames a second of show time
  double from_beat = 0;    // the section's first beat
  double to_beat = -1;     // the beat the section ends at; negative for the end of the music
  bool orders = false;   // orders on the standard input steer the capture
  std::string video;     // the file of the section's video; empty for frame files alone
  std::string frames;    // the folder for frame files; empty for the working folder
  VideoSettings encoding;  // the video's encoder settings; its size and rate are set when
                           // a section's video starts
};
extern CaptureSettings capture_settings;

// Reads the KILN_CAPTURE_* settings into capture_settings; a value that is not a number in
// range (or a known preset) is a fatal error that names it.
void read_capture_settings();
// Music time of frame k in milliseconds.
int capture_frame_ms(int frame);
// Before the first frame of a section that does not start at 0: draws, without writing
// them, the show's first frame and the frame just before the section, so that the scenes'
// random tables are filled in the order of a whole run and the section's first frame finds
// the GL state its predecessor leaves. Then both counters stand at the section's first
// frame. Needs the music started.
void start_capture();
// The fixed-step clock, called by show_frame right after it has read the music's time:
// moves the music to this frame's time and returns the frame's ShowTime.
float capture_time();
// Writes the frame just drawn (the back buffer) to the next numbered BMP file and/or hands
// it to the video, and takes the orders that have come; at the end of a section finishes
// its video and starts the next section the orders give, else asks the main loop to stop
// after this frame.
void capture_frame_to_bmp();
// After the main loop: finishes the video of a section that the music's end ended; fatal
// when it cannot be written, or when a quit ended the section before its end (the video is
// then removed).
void finish_capture();

// The 54-byte header of a 24-bit bottom-up BMP file of width x height pixels.
void make_bmp_header(unsigned char header[BMP_HEADER_SIZE], int width, int height);

}  // namespace kiln
