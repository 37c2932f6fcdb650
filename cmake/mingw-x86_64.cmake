# Cross-compiling the plug-in DLL for 64-bit Windows with Clang against
# Debian's MinGW-w64: its headers, its C runtime, and the C++ library of its
# GCC's posix thread model (libstdc++ and winpthreads, linked in statically).
# Clang, not that GCC: 64-bit Windows only promises a 16-byte aligned stack,
# and GCC cannot realign a frame there for the 32-byte spills of the AVX2
# copies, so a GCC build would have to run SSE2 alone. Clang realigns such
# frames, and the DLL chooses SSE2 or AVX2 at FxInit as the 32-bit one does.
# The linker is LLVM's (lld, which reads the .def file as the MinGW one does);
# windres comes from the MinGW binutils.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(qv_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${qv_triple})
set(CMAKE_CXX_COMPILER_TARGET ${qv_triple})
set(CMAKE_RC_COMPILER ${qv_triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${qv_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Debian names the GCC folders 12-posix and 12-win32, which Clang 14 does not
# take for GCC versions, so the paths are given here: the C++ headers and
# libraries of the posix folder, then MinGW-w64's headers after Clang's own
# (the order Clang's MinGW driver uses), and none of the build machine's.
file(GLOB qv_gcc_dirs LIST_DIRECTORIES true /usr/lib/gcc/${qv_triple}/*-posix)
list(SORT qv_gcc_dirs COMPARE NATURAL ORDER DESCENDING)
list(GET qv_gcc_dirs 0 qv_gcc)
if(NOT EXISTS ${qv_gcc}/include/c++)
  message(FATAL_ERROR "No MinGW-w64 GCC of the posix thread model under /usr/lib/gcc/${qv_triple} "
                      "(Debian package g++-mingw-w64-x86-64-posix).")
endif()
set(qv_c_includes "-nostdlibinc -idirafter /usr/${qv_triple}/include")
set(qv_cxx_includes "-nostdinc++ -isystem ${qv_gcc}/include/c++ -isystem ${qv_gcc}/include/c++/${qv_triple} \
-isystem ${qv_gcc}/include/c++/backward")
# The flags also reach the link lines, where the include options mean nothing.
set(CMAKE_C_FLAGS_INIT "${qv_c_includes} -Wno-unused-command-line-argument")
set(CMAKE_CXX_FLAGS_INIT "${qv_cxx_includes} ${qv_c_includes} -Wno-unused-command-line-argument")
# -pthread links winpthreads, which the posix model's libstdc++ calls.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -L${qv_gcc} -pthread")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld -L${qv_gcc} -pthread")
# The plug-in modules (quorvanel.clap) are MODULE libraries, which take their own flags.
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-fuse-ld=lld -L${qv_gcc} -pthread")
