// The host's watch over file descriptors, CLAP's extension "clap.posix-fd-support",
// declared here from its published description (the CLAP headers Debian
// packages predate it): the host watches a descriptor the plug-in registers
// and calls the plug-in's on_fd on its main thread when the descriptor is
// ready, with flags saying for what (read, write, an error).
//
// Used for the panel's X connection: the host runs the panel as soon as an
// event arrives, not only on its next timer tick.
#pragma once
#include <cstdint>

#include <clap/host.h>
#include <clap/plugin.h>

namespace qv::formats {

constexpr const char kClapExtPosixFd[] = "clap.posix-fd-support";

using ClapFdFlags = uint32_t;
constexpr ClapFdFlags kClapFdRead = 1, kClapFdWrite = 2, kClapFdError = 4;

extern "C" {

// What the plug-in offers: told on the main thread that `fd` is ready.
struct ClapPluginPosixFd {
    void(CLAP_ABI* on_fd)(const clap_plugin_t* plugin, int fd, ClapFdFlags flags);
};

// What the host offers, each on the main thread; false when it refuses.
struct ClapHostPosixFd {
    bool(CLAP_ABI* register_fd)(const clap_host_t* host, int fd, ClapFdFlags flags);
    bool(CLAP_ABI* modify_fd)(const clap_host_t* host, int fd, ClapFdFlags flags);
    bool(CLAP_ABI* unregister_fd)(const clap_host_t* host, int fd);
};

}  // extern "C"

}  // namespace qv::formats
