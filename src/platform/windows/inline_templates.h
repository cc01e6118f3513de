// Read before any standard header in a Windows image: the standard library's
// templates are instantiated in our own objects, never taken from its archive.
//
// The archive's string instantiations come as whole objects of some 35 KB
// each, as many functions as the string has, where an image calls a dozen;
// our own instantiations come one function a section, and the link drops
// those nothing calls. The library supports this setting: it is what its
// build without extern templates gives.
#ifndef SETUP_PROCESSES_PLATFORM_WINDOWS_INLINE_TEMPLATES_H_
#define SETUP_PROCESSES_PLATFORM_WINDOWS_INLINE_TEMPLATES_H_

#include <bits/c++config.h>

#undef _GLIBCXX_EXTERN_TEMPLATE
#define _GLIBCXX_EXTERN_TEMPLATE 0

#endif  // SETUP_PROCESSES_PLATFORM_WINDOWS_INLINE_TEMPLATES_H_
