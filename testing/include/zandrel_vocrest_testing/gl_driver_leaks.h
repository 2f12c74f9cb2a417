// For test programs that draw with OpenGL in their own process (Mesa's software driver on a
// virtual X server): the driver keeps a few blocks for the life of the process and is unloaded
// before the leak check, which could then not name it. The driver libraries are kept loaded and
// their blocks are not reported; everything else still is. Include this in one file of the
// program only: it defines the leak checker's suppression hook.
#pragma once

#include <dlfcn.h>

extern "C" const char* __lsan_default_suppressions() {
    return "leak:swrast_dri.so\nleak:libGLX_mesa.so\nleak:libgallium\nleak:libLLVM\n";
}

namespace zandrel_vocrest_testing::detail {

__attribute__((constructor)) static void keep_gl_driver_loaded() {
    dlopen("libGLX_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
}

}  // namespace zandrel_vocrest_testing::detail
