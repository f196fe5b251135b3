// kiln-render-video's command line.
#include "video/render_options.h"

#include <cstdlib>
#include <regex>

#include "video/section_plan.h"
#include "video/video_writer.h"

namespace kiln {

namespace {

// A whole number in [lowest, highest], or false.
bool whole_number(const std::string& text, int lowest, int highest, int* value) {
  // Signs, blanks and an empty text fail here, since digits alone pass. Nine digits at most keep
  // atoi within an int: 999999999 fits, and a longer text never reaches it.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *value = std::atoi(text.c_str());
  // The number is stored even when it is out of range, so a caller must go by the result and not
  // by *value.
  return *value >= lowest && *value <= highest;
}

// A beat such as 64 or 96.5, no later than a section may reach.
bool beat(const std::string& text, double* value) {
  // The form is stricter than strtod, which would also take signs, exponents, "inf" and "nan".
  // "64" and "96.5" match; ".5", "96." and "1e3" do not.
  static const std::regex form("[0-9]{1,7}([.][0-9]{1,6})?");
  if (!std::regex_match(text, form)) return false;
  *value = std::strtod(text.c_str(), nullptr);
  // The limit itself is still allowed.
  return *value <= MOST_BEATS;
}

}  // namespace

// Works in two steps: one pass over the arguments stores each option, then the checks that need
// several options together run, so the options may come in any order. A repeated option counts by
// its last value. The first problem found is returned at once, which leaves *o partly filled, so
// it is of use only after an empty result.
std::string read_render_options(const std::vector<std::string>& arguments, RenderOptions* o) {
  // --help and --version answer whatever else is given, as long as they come before a "--".
  for (const std::string& a : arguments) {
    // What follows "--" is a file name, even one spelled "--help".
    if (a == "--") break;
    // The comma sets the flag and then returns the empty string. Nothing else has been read by
    // then and out is still empty, so a caller has to look at help and version before using the
    // rest. The earlier of the two wins when both are given.
    if (a == "-h" || a == "--help") return o->help = true, "";
    if (a == "--version") return o->version = true, "";
  }
  // Names gather here in order; which one is the output and which are parts is settled after the
  // loop.
  std::vector<std::string> files;
  // Kept as text until the loop is done, because the later checks compare them with each other and
  // quote them as they were typed. The "0" goes through the same check as a beat that was given.
  std::string part, to, from = "0";
  // Tells an empty --part value, which must be refused, from no --part at all.
  bool part_given = false;
  for (std::size_t i = 0; i < arguments.size(); i++) {
    const std::string& a = arguments[i];
    // Takes the next argument and moves i past it, so that the loop does not read it again as an
    // option or a file. The value is taken whatever it looks like: after --data, "-x" is the
    // folder's name.
    auto value = [&](std::string* into) {
      if (i + 1 >= arguments.size()) return false;
      *into = arguments[++i];
      return true;
    };
    std::string v;
    // An option that needs a value has to stand both in this list and in the chain below; if it
    // were in the chain alone, its branch would see an empty v and the value would be read as the
    // next argument.
    bool takes_value = a == "--size" || a == "--aspect" || a == "--fps" || a == "--from" ||
                       a == "--to" || a == "--data" || a == "--keep-frames" || a == "--crf" ||
                       a == "--preset" || a == "--jobs" || a == "--part" || a == "--kiln";
    if (takes_value && !value(&v)) return a + " needs a value (see --help)";
    if (a == "--size") {
      // Five digits a side keep the stoi calls below from overflowing. Whether the size can be
      // encoded is asked after the loop, as that depends on --lossless, which may come later.
      static const std::regex form("([0-9]{1,5})x([0-9]{1,5})");
      std::smatch got;
      if (!std::regex_match(v, got, form))
        return "--size takes WIDTHxHEIGHT, such as 1280x720, not '" + v + "'";
      o->size = v;
      o->width = std::stoi(got[1]);
      o->height = std::stoi(got[2]);
    } else if (a == "--aspect") {
      // The number is the position in the launcher's aspect list, which kiln_environment writes
      // into its select step; the order here must be the list's.
      if (v == "4:3") o->aspect_item = 0;
      else if (v == "16:10") o->aspect_item = 1;
      else if (v == "16:9") o->aspect_item = 2;
      else return "--aspect takes 4:3, 16:10 or 16:9, not '" + v + "'";
      o->aspect = v;
    } else if (a == "--fps") {
      // The value goes straight into the options, even when refused; the return right after keeps
      // it from being used.
      if (!whole_number(v, 1, 240, &o->fps))
        return "--fps takes a whole number from 1 to 240, not '" + v + "'";
    } else if (a == "--from") {
      from = v;
    } else if (a == "--to") {
      to = v;
    } else if (a == "--data") {
      o->data = v;
    } else if (a == "--keep-frames") {
      o->keep = v;
    } else if (a == "--crf") {
      if (!whole_number(v, 0, 51, &o->crf)) return "--crf takes 0 to 51, not '" + v + "'";
    } else if (a == "--preset") {
      // Checked here so that a misspelled preset is refused before any kiln is started with it.
      if (!is_x264_preset(v))
        return "--preset takes one of " + x264_preset_names() + ", not '" + v + "'";
      o->preset = v;
    } else if (a == "--lossless") {
      o->lossless = true;
    } else if (a == "--jobs") {
      if (!whole_number(v, 1, 64, &o->jobs))
        return "--jobs takes a whole number from 1 to 64, not '" + v + "'";
    } else if (a == "--part") {
      part = v;
      part_given = true;
    } else if (a == "--restart") {
      o->restart = true;
    } else if (a == "--join") {
      o->join = true;
    } else if (a == "--kiln") {
      o->kiln = v;
    } else if (a == "--") {
      // Everything after "--" is a file, also names that begin with a dash. With "--" at index 2,
      // the copy starts at index 3, and the break keeps the loop from reading those names again.
      files.insert(files.end(), arguments.begin() + static_cast<long>(i) + 1, arguments.end());
      break;
    } else if (a.size() > 1 && a[0] == '-') {
      // A lone "-" is too short for this branch and counts as a file name, which the .mp4 check
      // then refuses.
      return "unknown option " + a + " (see --help)";
    } else {
      files.push_back(a);
    }
  }
  // A signal to the caller and not a message to print as it stands. It comes ahead of the checks
  // below, so a run without files gets it even when, say, --from is wrong too.
  if (files.empty()) return "usage";
  // Needs the final size and lossless setting, hence its place after the loop. With --join the
  // answer is ignored, so a join is not refused over a size.
  std::string odd = video_size_problem(o->width, o->height, o->lossless);
  if (!o->join && !odd.empty()) return "--size: " + odd;
  // The first name is the output and the rest are parts; a render must have no rest, which is
  // checked just below.
  o->out = files[0];
  o->parts.assign(files.begin() + 1, files.end());
  if (o->join) {
    if (part_given) return "--join and --part go to different runs (see --help)";
    if (o->restart) return "--restart goes with a render, not with --join (see --help)";
    if (o->parts.empty()) return "--join needs the parts to join after the output's name";
  } else if (!o->parts.empty()) {
    return "one output file only (see --help)";
  }
  // Both beats must be parsed before they are compared. Without --to, o->to keeps its -1, which
  // stands for the end of the music.
  if (!beat(from, &o->from)) return "--from takes a beat, such as 64 or 96.5, not '" + from + "'";
  if (!to.empty() && !beat(to, &o->to))
    return "--to takes a beat, such as 64 or 96.5, not '" + to + "'";
  // Equal beats are refused too, as they would leave no frames: --from 64 --to 64 fails, --from 64
  // --to 64.5 passes.
  if (!to.empty() && !(o->to > o->from))
    return "--to (" + to + ") must be a later beat than --from (" + from + ")";
  if (part_given) {
    static const std::regex form("([0-9]{1,6})/([0-9]{1,6})");
    std::smatch got;
    // The match has to come first, since the stoi calls read its groups; six digits fit an int.
    // For N = 8, 1/8 and 8/8 pass while 0/8 and 9/8 fail, so a part that was given has a count of
    // at least 1 and part_count 0 can mean none.
    if (!std::regex_match(part, got, form) || std::stoi(got[1]) < 1 ||
        std::stoi(got[1]) > std::stoi(got[2]))
      return "--part takes I/N, the I-th of N parts, such as 2/8, not '" + part + "'";
    o->part_index = std::stoi(got[1]);
    o->part_count = std::stoi(got[2]);
  }
  for (const std::string& file : files) {
    // The length test comes first because size() - 4 would wrap round for a shorter name. The
    // ending is compared by case, so "OUT.MP4" is refused. The loop covers the output and the
    // parts alike.
    if (file.size() < 4 || file.compare(file.size() - 4, 4, ".mp4") != 0)
      return "the videos' names must end in .mp4, not '" + file + "'";
    // Every name is said in messages a line at a time, and handed to the kilns.
    if (file.find('\n') != std::string::npos) return "a video's name may not hold a newline";
  }
  // A newline would also split a manifest entry such as the frames' folder in two, as the manifest
  // is a list of lines.
  for (const std::string* folder : {&o->data, &o->keep, &o->kiln})
    if (folder->find('\n') != std::string::npos)
      return "a name given to --data, --keep-frames or --kiln may not hold a newline";
  return "";
}

// The quality and preset defaults are put in from their constants and follow them. The other
// defaults and the list of sizes are plain text here, to be changed by hand together with
// RenderOptions and VIDEO_SIZES.
std::string render_usage(const std::string& p) {
  // Blanks as wide as the program's name, so that the second line of the --join form stays in its
  // column whatever the program is called.
  std::string pad(p.size(), ' ');
  return "Renders the show (or a stretch of it) to an H.264/AAC MP4 file, on a machine with or\n"
         "without a display, on one machine or on many.\n"
         "\n"
         "  " +
         p +
         " [OPTIONS] [--] OUT.mp4                 the whole video\n"
         "  " +
         p +
         " [OPTIONS] --part I/N [--] PART.mp4     part I of N of it\n"
         "  " +
         p +
         " [--data DIR] --join [--] OUT.mp4 PART.mp4...\n"
         "  " +
         pad +
         "                                       the parts joined\n"
         "\n"
         "  --size WxH          picture size (default 1280x720); besides the launcher's sizes,\n"
         "                      the video sizes 1920x1080, 2560x1440 and 3840x2160\n"
         "  --aspect A          the screen shape the show is laid out for: 4:3, 16:10 or 16:9\n"
         "                      (default 16:9; other shapes get black bars above and below)\n"
         "  --fps N             frames a second (default 25)\n"
         "  --from BEAT         start at this beat (default 0); one beat is one second\n"
         "  --to BEAT           end at this beat (default: the end of the music)\n"
         "  --data DIR          take the music and pictures from DIR (default: the data/ beside\n"
         "                      the kiln program, or the artwork installed with it)\n"
         "  --keep-frames DIR   also keep every frame as a BMP file in DIR\n"
         "  --crf N             H.264 quality, lower is better (default " +
         std::to_string(DEFAULT_CRF) +
         "); 0 is lossless\n"
         "  --preset P          x264's preset, from ultrafast to veryslow (default " +
         DEFAULT_PRESET +
         "):\n"
         "                      slower presets make smaller files and take longer\n"
         "  --lossless          x264's lossless RGB mode: the decoded pictures equal the frames\n"
         "                      byte for byte, in files many times as large\n"
         "  --jobs N            kiln processes drawing at once (default: one for each\n"
         "                      processor it may use, one for two from 3840x2160 on, as many\n"
         "                      as the memory holds); each goes on with the next second of the\n"
         "                      section when done with its last\n"
         "  --part I/N          render only the I-th of N parts of the section, into\n"
         "                      PART.mp4, for --join to put together (on any machine)\n"
         "  --restart           remove what an earlier run of OUT.mp4 kept, and start over\n"
         "  --join              join parts made by --part, given in order, into OUT.mp4 with the\n"
         "                      section's music; the parts say which section they belong to\n"
         "  --kiln FILE         the kiln program to draw with (default: the one installed with\n"
         "                      this program, or the one beside it in a build folder)\n"
         "  --help              this text\n"
         "  --version           the version\n"
         "\n"
         "It runs `kiln dw` off-screen, answering the launcher through KILN_DIALOG: a pool of\n"
         "kiln processes, started once, takes the section a second (a chunk) at a time, each\n"
         "kiln encoding what it draws into a video of its own (KILN_CAPTURE_VIDEO) with no\n"
         "frame files on disk. These videos are joined without encoding the pictures again,\n"
         "and the music is added once, from the section's first frame. The file appears under\n"
         "OUT.mp4 only when it is complete and holds every frame (a file already there is\n"
         "replaced then, as one line says once the run is going).\n"
         "\n"
         "Finished chunks are kept, sealed, in OUT.mp4.chunks until the video is whole:\n"
         "after Ctrl-C, SIGTERM, kill -9 or a failure, the same command goes on from them\n"
         "(another setting, program or GL driver is refused until --restart; a damaged chunk\n"
         "is drawn again). One run at a time makes OUT.mp4; another is refused, naming it. A\n"
         "kiln that dies or stops delivering frames has its chunk drawn by a new one, each\n"
         "chunk tried three times at most; kiln's own refusal ends the run with its reason.\n"
         "\n"
         "What each video is for (at 1280x720 and 25 frames/s):\n"
         "  the default         H.264 High, 3.4 Mbit/s over the show (12 in its busiest\n"
         "                      second): plays everywhere, and uploads to video sites\n"
         "  --lossless          H.264 High 4:4:4 RGB, 150 to 290 Mbit/s: for archiving and\n"
         "                      editing; many players and browsers refuse it\n"
         "\n"
         "man kiln-render-video says more, with recipes for rendering on many machines.\n";
}

}  // namespace kiln
