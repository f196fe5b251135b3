// Extension loading: whole-token extension checks, the loaders' messages and anti-alias
// fallbacks against a driver that lacks something, and the entry-point table fetched in
// order from the real driver and callable.
#include "gfx/extensions.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "gl_fixture.h"
#include "render/render_targets.h"
#include "test_support.h"

// Every pointer of the table has exactly the function type the platform's GL headers give
// the entry point, so a call through it passes its arguments as the driver expects.
#define SAME_TYPE(name, type) \
  static_assert(std::is_same_v<decltype(kiln::name), type>, #name " has the wrong type")
// These checks run entirely at compile time: a mismatch stops the build with the pointer's name in
// the message. Only the names listed are covered, so a new table entry needs its own line here.
// wglChoosePixelFormatARB is fetched by the loaders too but has no line in this list.
SAME_TYPE(glMultiTexCoord2fARB, PFNGLMULTITEXCOORD2FARBPROC);
SAME_TYPE(glActiveTextureARB, PFNGLACTIVETEXTUREARBPROC);
SAME_TYPE(glClientActiveTextureARB, PFNGLCLIENTACTIVETEXTUREARBPROC);
SAME_TYPE(glMultiTexCoord3fARB, PFNGLMULTITEXCOORD3FARBPROC);
SAME_TYPE(glMultiTexCoord4fARB, PFNGLMULTITEXCOORD4FARBPROC);
SAME_TYPE(glTexImage3D, PFNGLTEXIMAGE3DPROC);
SAME_TYPE(glCopyTexSubImage3D, PFNGLCOPYTEXSUBIMAGE3DPROC);
SAME_TYPE(glIsRenderbufferEXT, PFNGLISRENDERBUFFEREXTPROC);
SAME_TYPE(glBindRenderbufferEXT, PFNGLBINDRENDERBUFFEREXTPROC);
SAME_TYPE(glDeleteRenderbuffersEXT, PFNGLDELETERENDERBUFFERSEXTPROC);
SAME_TYPE(glGenRenderbuffersEXT, PFNGLGENRENDERBUFFERSEXTPROC);
SAME_TYPE(glRenderbufferStorageEXT, PFNGLRENDERBUFFERSTORAGEEXTPROC);
SAME_TYPE(glGetRenderbufferParameterivEXT, PFNGLGETRENDERBUFFERPARAMETERIVEXTPROC);
SAME_TYPE(glIsFramebufferEXT, PFNGLISFRAMEBUFFEREXTPROC);
SAME_TYPE(glBindFramebufferEXT, PFNGLBINDFRAMEBUFFEREXTPROC);
SAME_TYPE(glDeleteFramebuffersEXT, PFNGLDELETEFRAMEBUFFERSEXTPROC);
SAME_TYPE(glGenFramebuffersEXT, PFNGLGENFRAMEBUFFERSEXTPROC);
SAME_TYPE(glCheckFramebufferStatusEXT, PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC);
SAME_TYPE(glFramebufferTexture1DEXT, PFNGLFRAMEBUFFERTEXTURE1DEXTPROC);
SAME_TYPE(glFramebufferTexture2DEXT, PFNGLFRAMEBUFFERTEXTURE2DEXTPROC);
SAME_TYPE(glFramebufferTexture3DEXT, PFNGLFRAMEBUFFERTEXTURE3DEXTPROC);
SAME_TYPE(glFramebufferRenderbufferEXT, PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC);
SAME_TYPE(glGetFramebufferAttachmentParameterivEXT,
          PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVEXTPROC);
SAME_TYPE(glGenerateMipmapEXT, PFNGLGENERATEMIPMAPEXTPROC);
SAME_TYPE(glDrawBuffersARB, PFNGLDRAWBUFFERSARBPROC);
SAME_TYPE(glDeleteObjectARB, PFNGLDELETEOBJECTARBPROC);
SAME_TYPE(glGetHandleARB, PFNGLGETHANDLEARBPROC);
SAME_TYPE(glDetachObjectARB, PFNGLDETACHOBJECTARBPROC);
SAME_TYPE(glCreateShaderObjectARB, PFNGLCREATESHADEROBJECTARBPROC);
SAME_TYPE(glShaderSourceARB, PFNGLSHADERSOURCEARBPROC);
SAME_TYPE(glCompileShaderARB, PFNGLCOMPILESHADERARBPROC);
SAME_TYPE(glCreateProgramObjectARB, PFNGLCREATEPROGRAMOBJECTARBPROC);
SAME_TYPE(glAttachObjectARB, PFNGLATTACHOBJECTARBPROC);
SAME_TYPE(glLinkProgramARB, PFNGLLINKPROGRAMARBPROC);
SAME_TYPE(glUseProgramObjectARB, PFNGLUSEPROGRAMOBJECTARBPROC);
SAME_TYPE(glValidateProgramARB, PFNGLVALIDATEPROGRAMARBPROC);
SAME_TYPE(glUniform1fARB, PFNGLUNIFORM1FARBPROC);
SAME_TYPE(glUniform2fARB, PFNGLUNIFORM2FARBPROC);
SAME_TYPE(glUniform3fARB, PFNGLUNIFORM3FARBPROC);
SAME_TYPE(glUniform4fARB, PFNGLUNIFORM4FARBPROC);
SAME_TYPE(glUniform1iARB, PFNGLUNIFORM1IARBPROC);
SAME_TYPE(glUniform2iARB, PFNGLUNIFORM2IARBPROC);
SAME_TYPE(glUniform3iARB, PFNGLUNIFORM3IARBPROC);
SAME_TYPE(glUniform4iARB, PFNGLUNIFORM4IARBPROC);
SAME_TYPE(glUniform1fvARB, PFNGLUNIFORM1FVARBPROC);
SAME_TYPE(glUniform2fvARB, PFNGLUNIFORM2FVARBPROC);
SAME_TYPE(glUniform3fvARB, PFNGLUNIFORM3FVARBPROC);
SAME_TYPE(glUniform4fvARB, PFNGLUNIFORM4FVARBPROC);
SAME_TYPE(glUniform1ivARB, PFNGLUNIFORM1IVARBPROC);
SAME_TYPE(glUniform2ivARB, PFNGLUNIFORM2IVARBPROC);
SAME_TYPE(glUniform3ivARB, PFNGLUNIFORM3IVARBPROC);
SAME_TYPE(glUniform4ivARB, PFNGLUNIFORM4IVARBPROC);
SAME_TYPE(glUniformMatrix2fvARB, PFNGLUNIFORMMATRIX2FVARBPROC);
SAME_TYPE(glUniformMatrix3fvARB, PFNGLUNIFORMMATRIX3FVARBPROC);
SAME_TYPE(glUniformMatrix4fvARB, PFNGLUNIFORMMATRIX4FVARBPROC);
SAME_TYPE(glGetObjectParameterfvARB, PFNGLGETOBJECTPARAMETERFVARBPROC);
SAME_TYPE(glGetObjectParameterivARB, PFNGLGETOBJECTPARAMETERIVARBPROC);
SAME_TYPE(glGetInfoLogARB, PFNGLGETINFOLOGARBPROC);
SAME_TYPE(glGetAttachedObjectsARB, PFNGLGETATTACHEDOBJECTSARBPROC);
SAME_TYPE(glGetUniformLocationARB, PFNGLGETUNIFORMLOCATIONARBPROC);
SAME_TYPE(glGetActiveUniformARB, PFNGLGETACTIVEUNIFORMARBPROC);
SAME_TYPE(glGetUniformfvARB, PFNGLGETUNIFORMFVARBPROC);
SAME_TYPE(glGetUniformivARB, PFNGLGETUNIFORMIVARBPROC);
SAME_TYPE(glGetShaderSourceARB, PFNGLGETSHADERSOURCEARBPROC);
SAME_TYPE(glGetProgramivARB, PFNGLGETPROGRAMIVARBPROC);
#undef SAME_TYPE

namespace kiln {
namespace {

using testing_support::FatalErrorsReturn;
using testing_support::GLWindowTest;

// A driver that lacks whatever a test says; it forwards everything else to the real one.
struct FakeDriver {
  // Blank-separated, like the string glGetString(GL_EXTENSIONS) returns. fake_extension_string
  // hands out a pointer into this string, so assigning a new list ends the life of a pointer given
  // out earlier.
  std::string extensions;
  // Takes precedence over extensions: when set, the loaders get null whatever the list holds.
  bool no_extension_string;
  int texture_units;
  std::vector<std::string> withheld;  // entry points it has no address for
  // Only has an effect while wglChoosePixelFormatARB is not in withheld, because fake_proc_address
  // looks at withheld first.
  bool choice_finds_nothing;          // its wglChoosePixelFormatARB never finds a format
};
// The fake functions have no parameter through which a test could reach them, so they read their
// answers from this one global. A test changes it before calling a loader, and SetUp puts the
// complete driver back.
FakeDriver fake;
// Withheld names are recorded too, since fake_proc_address notes the name before it decides on an
// answer. The list grows over every loader call until SetUp clears it.
std::vector<std::string> asked;  // every entry point asked for, in order

// Null and an empty string are different answers, and extension_supported is tested against both.
const char* fake_extension_string() {
  return fake.no_extension_string ? nullptr : fake.extensions.c_str();
}

// Answers with the number the test chose, so the limit of 4 units can be tried from both sides on
// one real driver.
int fake_texture_units() { return fake.texture_units; }

// Reports success with zero matches, which is how WGL says that no format fits. A caller that
// looks only at the return value would go on with a format number that was never written, so the
// count has to be checked as well.
BOOL choice_finding_nothing(HDC, const int*, const FLOAT*, UINT, int*, UINT* count) {
  *count = 0;
  return TRUE;
}

// Stands in for wglGetProcAddress: it notes the name, then answers null for a withheld entry
// point, the fake chooser where asked, or the driver's real address. The last needs a current GL
// context, which is why open_first_window comes before any loader that fetches pointers.
PROC fake_proc_address(LPCSTR name) {
  asked.push_back(name);
  // Names are compared whole, so withholding glTexImage3D leaves glCopyTexSubImage3D available.
  for (const std::string& missing : fake.withheld)
    if (missing == name) return nullptr;
  // Substituting a working function instead of null separates two failures: an entry point that is
  // absent, which gives a warning and turns anti-aliasing off, and one that exists but finds no
  // format, which makes the window recreation fail.
  if (fake.choice_finds_nothing && std::strcmp(name, "wglChoosePixelFormatARB") == 0)
    return reinterpret_cast<PROC>(choice_finding_nothing);
  return wglGetProcAddress(name);
}

// The names the loaders require or look for. The last one has no blank after it, which lets a
// complete list also prove that a token ending at the end of the string is found.
const char* const ALL_EXTENSIONS =
    "GL_ARB_multitexture GL_ARB_texture_env_combine GL_ARB_multisample "
    "GL_EXT_framebuffer_object GL_ARB_draw_buffers";

// ALL_EXTENSIONS with one name replaced by another (or removed, for "").
std::string extensions_with(const std::string& name, const std::string& replacement) {
  // Works on a copy, so the shared list stays complete for the next case.
  std::string list = ALL_EXTENSIONS;
  // The name is looked up with its trailing blank first, so that a name that merely begins the
  // same way is passed over. The last name of the list has no blank after it and needs the second,
  // plain search: GL_ARB_draw_buffers is found that way.
  std::size_t at = list.find(name + " ");
  if (at == std::string::npos) at = list.find(name);
  // The name must be in the list: with neither search matching, the position is npos and replace
  // throws std::out_of_range. Only the name itself is replaced and its blank stays, so removing
  // GL_ARB_multisample leaves two blanks in a row, which the extension check has to step over.
  list.replace(at, name.size(), replacement);
  return list;
}

// Runs the loaders on a real window and context with the fake driver in between. SetUp restores a
// complete fake driver, a test then changes what it wants missing, open_first_window creates the
// window and installs the fakes, and only after that are the loaders called.
class ExtensionLoadingTest : public GLWindowTest {
 protected:
  // Both globals outlive a test, so without this reset one test's missing entry points and
  // recorded names would show up in the next.
  void SetUp() override {
    GLWindowTest::SetUp();
    // In member order: the complete list, an extension string present, 8 texture units, nothing
    // withheld, and a pixel-format choice that works as the driver's own does.
    fake = FakeDriver{ALL_EXTENSIONS, false, 8, {}, false};
    asked.clear();
  }

  // The start-up window, with the fake driver answering the loaders.
  void open_first_window() {
    // ASSERT_NE needs a function returning void. On failure it leaves this helper before the fakes
    // are installed, and the test is marked as failed.
    ASSERT_NE(create_gl_window(0, 16, "KILN", 0, 0, window_proc), nullptr);
    extension_driver = {fake_extension_string, fake_texture_units, fake_proc_address};
  }
};

// Needs no window, because the check reads only the extension string. That is also why a single
// member of extension_driver is replaced here and not the whole set.
TEST_F(ExtensionLoadingTest, ExtensionSupportedMatchesWholeTokensOnly) {
  struct Case {
    const char* extensions;  // null: no extension string at all
    const char* name;
    int expected;
  };
  // The first four rows place the token at the start, at the end, before a trailing blank and
  // alone. The next five are near misses: a longer name, with and without more text after it,
  // shorter pieces, a letter in front and the wrong case. The last three want 0, not a crash, for
  // an empty string, no string and a null name.
  const Case cases[] = {
      {"GL_ARB_multitexture GL_EXT_fog_coord", "GL_ARB_multitexture", 1},
      {"GL_EXT_fog_coord GL_ARB_multitexture", "GL_ARB_multitexture", 1},
      {"GL_EXT_fog_coord GL_ARB_multitexture ", "GL_ARB_multitexture", 1},
      {"GL_ARB_multitexture", "GL_ARB_multitexture", 1},
      {"GL_ARB_multitexturex GL_EXT_fog_coord", "GL_ARB_multitexture", 0},
      {"GL_ARB_multitexture_plus", "GL_ARB_multitexture", 0},
      {"GL_ARB_multi GL_ARB_multitex", "GL_ARB_multitexture", 0},
      {"XGL_ARB_draw_buffers", "GL_ARB_draw_buffers", 0},
      {"gl_arb_draw_buffers", "GL_ARB_draw_buffers", 0},
      {"", "GL_ARB_multitexture", 0},
      {nullptr, "GL_ARB_multitexture", 0},
      {"GL_ARB_multitexture", nullptr, 0},
  };
  extension_driver.extension_string = fake_extension_string;
  for (const Case& c : cases) {
    // A std::string cannot be built from null, so the row without a string is passed on through
    // the flag, and the text is left empty.
    fake.no_extension_string = c.extensions == nullptr;
    fake.extensions = c.extensions ? c.extensions : "";
    // The result is compared with exactly 1 or 0, so returning some other nonzero value for
    // "found" would fail.
    EXPECT_EQ(extension_supported(c.name), c.expected)
        << '"' << (c.name ? c.name : "(null)") << "\" in \""
        << (c.extensions ? c.extensions : "(null)") << '"';
  }
}

// Each case plays a whole start-up: first window, load_extensions, final window. The complete text
// on standard error is compared, so an extra, missing or reordered message fails as surely as a
// wrong one. The state left behind is checked as well, since later code depends on antialias and
// the window.
TEST_F(ExtensionLoadingTest, LoadExtensionsReportsWhatTheDriverLacks) {
  struct Case {
    const char* what;
    std::string extensions;
    int texture_units;
    std::vector<std::string> withheld;
    // The setting going in. load_extensions may clear it, so the value afterwards is listed
    // separately.
    int antialias;
    bool mode_gone;             // the display mode vanishes before the recreation
    bool choice_finds_nothing;  // no pixel format satisfies the ARB list
    std::string said;           // everything written to standard error
    // Drops from 1 to 0 when multisampling or the pixel-format choice is missing. It stays 1 when
    // the anti-aliased recreation itself fails.
    int antialias_after;
    const char* title;          // of the final window; null when there is none
  };
  const std::string E = "KILN: error: ";
  const std::string W = "KILN: warning: ";
  // The expected texts are exact down to the two blanks before GL_ARB_texture_env_combine. Where
  // two messages appear, their order shows the path: with multisample missing and anti-aliasing
  // asked, the warning comes first and sets antialias to 0, so the failed recreation is then
  // reported as "window init failed" and not "Multisample init failed!". With no matching format,
  // the chooser's message comes before the one from its caller.
  std::vector<Case> cases = {
      {"a complete driver", ALL_EXTENSIONS, 8, {}, 1, false, false, "", 1, "KILN (FSAA)"},
      {"multitexture only as a longer name",
       extensions_with("GL_ARB_multitexture", "GL_ARB_multitexturex"), 8, {}, 0, false, false,
       E + "Your display adapter does not support the required extension GL_ARB_multitexture!\n",
       0, "KILN"},
      {"no env combine", extensions_with("GL_ARB_texture_env_combine", ""), 8, {}, 0, false,
       false,
       E + "Your display adapter does not support the required extension  "
           "GL_ARB_texture_env_combine!\n",
       0, "KILN"},
      {"3 texture units", ALL_EXTENSIONS, 3, {}, 0, false, false,
       E + "Your display adapter has only 3 multitexturing units, and 4 is needed\n", 0, "KILN"},
      {"exactly 4 texture units", ALL_EXTENSIONS, 4, {}, 0, false, false, "", 0, "KILN"},
      {"no glTexImage3D", ALL_EXTENSIONS, 8, {"glTexImage3D"}, 0, false, false,
       E + "wglGetProcAddress error on basic opengl 1.2 functions - what the fuck is wrong with "
           "your drivers? I need 3d textures!\n",
       0, "KILN"},
      {"no glCopyTexSubImage3D", ALL_EXTENSIONS, 8, {"glCopyTexSubImage3D"}, 0, false, false,
       E + "wglGetProcAddress error on basic opengl 3.5 functions - what the fuck is wrong with "
           "your drivers? I need 3d textures!\n",
       0, "KILN"},
      {"no multisample, anti-aliasing asked", extensions_with("GL_ARB_multisample", ""), 8, {}, 1,
       false, false,
       W + "Your display adapter does not support GL_ARB_multisample, FSAA is disabled\n", 0,
       "KILN"},
      {"no multisample, no anti-aliasing", extensions_with("GL_ARB_multisample", ""), 8, {}, 0,
       false, false, "", 0, "KILN"},
      {"no pixel-format choice", ALL_EXTENSIONS, 8, {"wglChoosePixelFormatARB"}, 1, false, false,
       W + "Error fetching address for wglChoosePixelFormatARB\n", 0, "KILN"},
      {"no pixel-format choice, no anti-aliasing asked", ALL_EXTENSIONS, 8,
       {"wglChoosePixelFormatARB"}, 0, false, false,
       W + "Error fetching address for wglChoosePixelFormatARB\n", 0, "KILN"},
      {"recreation fails, anti-aliased", ALL_EXTENSIONS, 8, {}, 1, true, false,
       E + "Multisample init failed!\n", 1, nullptr},
      {"recreation fails, plain", ALL_EXTENSIONS, 8, {}, 0, true, false,
       E + "window init failed\n", 0, nullptr},
      {"recreation fails after multisample was turned off",
       extensions_with("GL_ARB_multisample", ""), 8, {}, 1, true, false,
       W + "Your display adapter does not support GL_ARB_multisample, FSAA is disabled\n" + E +
           "window init failed\n",
       0, nullptr},
      {"no multisampled format", ALL_EXTENSIONS, 8, {}, 1, false, true,
       E + "Did not find any suitable pixelformats with multisampling, try without FSAA\n" + E +
           "Multisample init failed!\n",
       1, nullptr},
      {"no plain format", ALL_EXTENSIONS, 8, {}, 0, false, true,
       E + "Did not find any suitable pixelformats without multisampling, try with FSAA\n" + E +
           "window init failed\n",
       0, nullptr},
  };
  // One message for all five multitexture entry points: each one missing alone stops
  // start-up.
  for (const char* name : {"glMultiTexCoord2fARB", "glActiveTextureARB",
                           "glClientActiveTextureARB", "glMultiTexCoord3fARB",
                           "glMultiTexCoord4fARB"})
    cases.push_back({name, ALL_EXTENSIONS, 8, {name}, 0, false, false,
                     E + "wglGetProcAddress error on multitexture!\n", 0, "KILN"});
  // Must outlive the loop: the error cases are expected to return from load_extensions, so that
  // the window and antialias can still be examined after the message.
  FatalErrorsReturn override_errors;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Replaced as a whole for each case, so that nothing withheld by the previous row carries
    // over.
    fake = FakeDriver{c.extensions, false, c.texture_units, c.withheld, c.choice_finds_nothing};
    // Set before load_extensions, which reads it to choose between the two kinds of window and may
    // change it.
    antialias = c.antialias;
    // Needed in every round, because load_extensions does away with the first window and this
    // round's final window is closed at the end of the loop.
    open_first_window();
    // Done after the first window is open, so that only the recreation inside load_extensions
    // meets an index with no display mode behind it.
    if (c.mode_gone) display_mode_index = 99;
    ::testing::internal::CaptureStderr();
    // Only this call sits between the start and end of the capture, so anything printed while the
    // first window opens is not compared.
    load_extensions();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.said);
    EXPECT_EQ(antialias, c.antialias_after);
    EXPECT_EQ(first_window, nullptr) << "the start-up window is always replaced";
    // A null title marks the rows where the recreation fails. They have no window or context left
    // to ask, so the checks below would be meaningless.
    if (c.title) {
      // An ASSERT, because the next line looks up the SDL window behind this handle and needs a
      // live one.
      ASSERT_TRUE(IsWindow(gl_window));
      EXPECT_STREQ(SDL_GetWindowTitle(sdl_window_of(gl_window)), c.title);
      ::GLint samples = -1;
      // Starting from -1 keeps a query that writes nothing from passing as the 0 samples of a
      // plain window. An anti-aliased window must have exactly 4.
      glGetIntegerv(GL_SAMPLES_ARB, &samples);
      EXPECT_EQ(samples, c.antialias_after ? 4 : 0);
    }
    // GoogleTest calls TearDown only once, after the test body, so the loop calls it to close this
    // case's window before the next one opens. After the last case it runs a second time from the
    // framework, so it has to cope with having nothing left to close.
    TearDown();
  }
}

// Runs both loaders one after the other for each case and compares their combined output. One
// first window serves all the cases, unlike in the load_extensions test, where every case uses up
// its window.
TEST_F(ExtensionLoadingTest, FboAndGlslLoadersReportWhatTheDriverLacks) {
  struct Case {
    const char* what;
    std::string extensions;
    std::vector<std::string> withheld;
    std::string said;
  };
  const std::string E = "KILN: error: ";
  // The rows also record how little is checked: withholding glGenRenderbuffersEXT or
  // glLinkProgramARB is reported, while the other withheld names pass in silence. The replaced
  // extension names are a shorter and a longer relative of the required one, so a plain substring
  // search would accept GL_ARB_draw_buffers_blend and fail here.
  const Case cases[] = {
      {"a complete driver, draw buffers last with no blank after it", ALL_EXTENSIONS, {}, ""},
      {"no framebuffer objects", extensions_with("GL_EXT_framebuffer_object", "GL_EXT_framebuffer"),
       {}, E + "GL_EXT_framebuffer_object not supported, KTHXBYE!\n"},
      {"no glGenRenderbuffersEXT", ALL_EXTENSIONS, {"glGenRenderbuffersEXT"},
       E + "Error procaddessing something related to FBO\n"},
      {"other FBO entry points are not checked", ALL_EXTENSIONS,
       {"glIsRenderbufferEXT", "glBindFramebufferEXT", "glGenerateMipmapEXT", "glDrawBuffersARB"},
       ""},
      {"no draw buffers", extensions_with("GL_ARB_draw_buffers", "GL_ARB_draw_buffers_blend"), {},
       E + "GL_ARB_draw_buffers not supported, go fuck yourself\n"},
      {"no glLinkProgramARB", ALL_EXTENSIONS, {"glLinkProgramARB"},
       E + "Your hardware doesn't support GLSL, gtfo\n"},
      {"other shader entry points are not checked", ALL_EXTENSIONS,
       {"glUseProgramObjectARB", "glGetProgramivARB"}, ""},
  };
  // Lets the second loader and the checks run after the first has reported a fatal error.
  FatalErrorsReturn override_errors;
  open_first_window();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only these two members change from row to row. The texture units and the pixel-format choice
    // keep the values from SetUp.
    fake.extensions = c.extensions;
    fake.withheld = c.withheld;
    // Cleared so that a non-null entry after the loaders proves it was made in this round and is
    // not left over from the one before.
    target_stack[0] = nullptr;
    ::testing::internal::CaptureStderr();
    // Framebuffer objects come before GLSL, the same order as in the fetch-order test below.
    load_fbo_extensions();
    load_glsl_extensions();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.said);
    ASSERT_NE(target_stack[0], nullptr) << "the screen entry is made whatever was missing";
  }
}

// Loads everything from a complete driver, then checks three things: the exact sequence of names
// asked for, the screen entry of the target stack, and that a sample of the fetched pointers
// really reaches the driver. The three loaders run in start-up order, since the expected list is
// their requests joined together.
TEST_F(ExtensionLoadingTest, EveryEntryPointIsFetchedInOrderAndCallsTheDriver) {
  open_first_window();
  // Has no influence on the list of names: the warning expected above when anti-aliasing is off
  // shows that wglChoosePixelFormatARB is fetched in either case.
  antialias = 1;
  load_extensions();
  load_fbo_extensions();
  load_glsl_extensions();

  // The first eight names belong to load_extensions: five for multitexture, two for 3D textures
  // and the pixel-format choice. The framebuffer names follow, then glDrawBuffersARB and the
  // shader names. A pointer added to a loader has to be inserted here at the place where it is
  // fetched.
  const std::vector<std::string> expected = {
      "glMultiTexCoord2fARB", "glActiveTextureARB", "glClientActiveTextureARB",
      "glMultiTexCoord3fARB", "glMultiTexCoord4fARB", "glTexImage3D", "glCopyTexSubImage3D",
      "wglChoosePixelFormatARB",
      "glIsRenderbufferEXT", "glBindRenderbufferEXT", "glDeleteRenderbuffersEXT",
      "glGenRenderbuffersEXT", "glRenderbufferStorageEXT", "glGetRenderbufferParameterivEXT",
      "glIsFramebufferEXT", "glBindFramebufferEXT", "glDeleteFramebuffersEXT",
      "glGenFramebuffersEXT", "glCheckFramebufferStatusEXT", "glFramebufferTexture1DEXT",
      "glFramebufferTexture2DEXT", "glFramebufferTexture3DEXT", "glFramebufferRenderbufferEXT",
      "glGetFramebufferAttachmentParameterivEXT", "glGenerateMipmapEXT",
      "glDrawBuffersARB",
      "glDeleteObjectARB", "glGetHandleARB", "glDetachObjectARB", "glCreateShaderObjectARB",
      "glShaderSourceARB", "glCompileShaderARB", "glCreateProgramObjectARB", "glAttachObjectARB",
      "glLinkProgramARB", "glUseProgramObjectARB", "glValidateProgramARB", "glUniform1fARB",
      "glUniform2fARB", "glUniform3fARB", "glUniform4fARB", "glUniform1iARB", "glUniform2iARB",
      "glUniform3iARB", "glUniform4iARB", "glUniform1fvARB", "glUniform2fvARB", "glUniform3fvARB",
      "glUniform4fvARB", "glUniform1ivARB", "glUniform2ivARB", "glUniform3ivARB",
      "glUniform4ivARB", "glUniformMatrix2fvARB", "glUniformMatrix3fvARB",
      "glUniformMatrix4fvARB", "glGetObjectParameterfvARB", "glGetObjectParameterivARB",
      "glGetInfoLogARB", "glGetAttachedObjectsARB", "glGetUniformLocationARB",
      "glGetActiveUniformARB", "glGetUniformfvARB", "glGetUniformivARB", "glGetShaderSourceARB",
      "glGetProgramivARB",
  };
  // Compares whole vectors, so a name fetched twice, left out or moved fails, even when every
  // pointer ends up valid.
  EXPECT_EQ(asked, expected);

  // The screen entry: no names, the mode's size, and the stack at the screen.
  ASSERT_NE(target_stack[0], nullptr);
  // Name 0 is GL's window framebuffer, so binding this entry like any other target draws to the
  // screen.
  EXPECT_EQ(target_stack[0]->fbo, 0u);
  EXPECT_EQ(target_stack[0]->depth_rb, 0u);
  EXPECT_EQ(target_stack[0]->color_tex, 0u);
  EXPECT_EQ(target_stack[0]->color_tex2, 0u);
  EXPECT_EQ(target_stack[0]->width, 1920);
  EXPECT_EQ(target_stack[0]->height, 1080);
  // The depth is an index into target_stack, so 0 points at the screen entry itself and not at an
  // empty stack.
  EXPECT_EQ(target_depth, 0);

  // Fetched under the first context, the pointers work in the final one.
  ASSERT_NE(gl_context, nullptr);
  // The active unit is easy to read back, so this shows that the call arrives with its argument
  // intact. Unit 3 is the last of the four the loader insists on.
  glActiveTextureARB(GL_TEXTURE3_ARB);
  ::GLint unit = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &unit);
  EXPECT_EQ(unit, GL_TEXTURE3_ARB);
  // Unit 0 is made active again, because later texture calls act on whichever unit is selected.
  glActiveTextureARB(GL_TEXTURE0_ARB);

  // Builds the smallest framebuffer that can be complete: one 16 x 16 RGBA8 renderbuffer as the
  // first colour attachment, with no depth.
  GLuint framebuffer = 0, renderbuffer = 0;
  glGenFramebuffersEXT(1, &framebuffer);
  glGenRenderbuffersEXT(1, &renderbuffer);
  // Generating only reserves a name; the object comes into being when it is first bound.
  // glIsFramebufferEXT below would return false without this line.
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
  glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, renderbuffer);
  // An attachment without storage makes the framebuffer incomplete, so this has to come before the
  // status check.
  glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, 16, 16);
  glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT,
                               renderbuffer);
  EXPECT_TRUE(glIsFramebufferEXT(framebuffer));
  EXPECT_EQ(glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT),
            static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_EXT));
  // Returns drawing to the window before the framebuffer and its renderbuffer are deleted.
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  glDeleteFramebuffersEXT(1, &framebuffer);
  glDeleteRenderbuffersEXT(1, &renderbuffer);

  // A fragment shader alone is enough to link here, as the fixed-function pipeline supplies the
  // vertex stage.
  const GLcharARB* source = "void main() { gl_FragColor = vec4(1.0); }";
  GLhandleARB shader = glCreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
  // A null length array tells GL that the source ends at its terminating zero.
  glShaderSourceARB(shader, 1, &source, nullptr);
  glCompileShaderARB(shader);
  GLhandleARB program = glCreateProgramObjectARB();
  glAttachObjectARB(program, shader);
  glLinkProgramARB(program);
  ::GLint linked = 0;
  // Linking fails if the attached shader did not compile, so this one status covers the source,
  // compile, attach and link calls together.
  glGetObjectParameterivARB(program, GL_OBJECT_LINK_STATUS_ARB, &linked);
  EXPECT_EQ(linked, 1);
}

}  // namespace
}  // namespace kiln
