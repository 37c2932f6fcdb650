# The native build in the 32-bit data model of the plug-in DLL: the same
# library, suite and benchmarks, compiled with -m32 against Debian's i386
# libraries (scripts/setup --m32 installs them). SSE2 is the most the DLL may
# assume; faster instruction sets are chosen at run time.
#   cmake -S . -B build-m32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i386.cmake -DQV_TOOLS=OFF
# Where the kernel refuses 32-bit code ("exec format error"), CTest runs the
# programs, and GoogleTest's discovery lists the tests, under the user-mode
# emulator qemu-i386-static (Debian's qemu-user-static; no binfmt setting
# needed). Its default processor has SSE2 and AVX2, so the suite runs on both
# vector sets there too. -DQV_I386_EMULATOR=<program> names another emulator,
# -DQV_I386_EMULATOR=OFF runs natively whatever the probe says.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")

# Compile checks need no emulator; the probe runs once per build folder.
get_property(qv_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT qv_in_try_compile)
  if(NOT DEFINED QV_I386_EMULATOR)
    execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/probe-32bit RESULT_VARIABLE qv_probe)
    if(qv_probe EQUAL 0)
      set(qv_emulator OFF)
    else()
      find_program(qv_emulator qemu-i386-static NO_CACHE)
      if(NOT qv_emulator)
        message(FATAL_ERROR "This kernel does not run 32-bit code and qemu-i386-static is missing "
                            "(scripts/setup --m32 installs it).")
      endif()
    endif()
    set(QV_I386_EMULATOR ${qv_emulator} CACHE STRING "Runs the 32-bit programs (OFF: natively)")
  endif()
  if(QV_I386_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QV_I386_EMULATOR})
  endif()
endif()
