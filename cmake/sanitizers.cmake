# Sanitizer builds, chosen by KILN_SANITIZE: empty for none (the ordinary build),
# "address,undefined" for scripts/test.sh --sanitize, "thread" for scripts/test.sh --tsan.
# Every target of the build is instrumented, the kiln program and the artwork tool
# included, so the end-to-end tests exercise the instrumented program. A finding ends the
# process instead of printing and carrying on, so that it fails its test.
#
# Only our own code is instrumented; the Debian libraries are not. ThreadSanitizer sees
# their locks and threads through the calls it intercepts, which covers SDL's audio thread.
set(KILN_SANITIZE "" CACHE STRING "Sanitizers to build with: empty, address,undefined or thread")

if(KILN_SANITIZE STREQUAL "address,undefined")
  # float-cast-overflow is not part of g++'s "undefined" set, yet a float too large for
  # its integer is undefined behaviour all the same, and the show converts many floats.
  set(KILN_SANITIZE_FLAGS -fsanitize=address,undefined,float-cast-overflow
    -fno-sanitize-recover=all -fno-omit-frame-pointer)
  # With this instrumentation g++ 12 sees members "maybe used uninitialized" inside the
  # standard library's own <regex> automaton, where they are not; -Werror would stop the
  # build on them. The ordinary build keeps the warning.
  add_compile_options(-Wno-maybe-uninitialized)
elseif(KILN_SANITIZE STREQUAL "thread")
  set(KILN_SANITIZE_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT KILN_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KILN_SANITIZE must be empty, address,undefined or thread, not ${KILN_SANITIZE}")
endif()

if(KILN_SANITIZE_FLAGS)
  add_compile_options(${KILN_SANITIZE_FLAGS})
  add_link_options(${KILN_SANITIZE_FLAGS})
endif()

# SDL loads libEGL for the off-screen driver and unloads it when its video subsystem
# quits, and libEGL unloads Mesa's driver whenever its display is terminated. A library
# that is unloaded takes its globals with it, so everything it still held looks lost to
# the leak check at exit, which then cannot even name the library. Every program of the
# sanitizer build therefore links libEGL and the driver, which stay loaded to the end:
# what they hold stays reachable, and what they do lose is named for the suppression file.
# The driver is linked under the name it gives itself (its soname), through a link in the
# build folder, since its file is named after the driver.
if(KILN_SANITIZE STREQUAL "address,undefined")
  find_file(KILN_GL_DRIVER swrast_dri.so
    PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/dri /usr/lib/dri NO_DEFAULT_PATH REQUIRED)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${KILN_GL_DRIVER} OUTPUT_VARIABLE driver_headers)
  string(REGEX MATCH "SONAME +([^\n ]+)" driver_soname "${driver_headers}")
  set(driver_link_dir ${CMAKE_BINARY_DIR}/gl_driver)
  if(CMAKE_MATCH_1)
    file(MAKE_DIRECTORY ${driver_link_dir})
    file(CREATE_LINK ${KILN_GL_DRIVER} ${driver_link_dir}/${CMAKE_MATCH_1} SYMBOLIC)
  endif()
  add_link_options(LINKER:--push-state,--no-as-needed,-lEGL,${KILN_GL_DRIVER},--pop-state
    LINKER:-rpath,${driver_link_dir})
endif()
