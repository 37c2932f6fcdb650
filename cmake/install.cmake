# What an install puts where: the one description that scripts/install (for
# one user, or under a prefix) and the Debian package (scripts/package --deb)
# both follow. Every destination is relative to the install prefix:
#   QV_CLAP_DIR (lib/clap)      quorvanel.clap
#   QV_LV2_DIR (lib/lv2)        quorvanel.lv2/: the plug-ins, their UI and the factory presets
#   QV_VST3_DIR (lib/vst3)      quorvanel.vst3/ (where the VST3 interfaces are found)
#   CMAKE_INSTALL_BINDIR        the tool
#   CMAKE_INSTALL_MANDIR/man1   its manual page (where help2man made one)
#   CMAKE_INSTALL_DATADIR/quorvanel/presets   the factory presets as preset files
#   CMAKE_INSTALL_DOCDIR        the README and the guides to the tool and the formats
# scripts/install sets them for a user's home (prefix ~, .clap, .lv2, .vst3,
# .local/bin, .local/share). `ninja install_set` builds everything installed.
# The plug-in modules are installed without the executable bit, as Debian
# keeps shared objects: a host loads them, nothing runs them.
include(GNUInstallDirs)
set(QV_CLAP_DIR lib/clap CACHE STRING "Where the CLAP plug-in is installed, under the prefix")
set(QV_LV2_DIR lib/lv2 CACHE STRING "Where the LV2 bundle is installed, under the prefix")
set(QV_VST3_DIR lib/vst3 CACHE STRING "Where the VST3 bundle is installed, under the prefix")
set(qv_module_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

add_custom_target(install_set)

if(TARGET quorvanel)
  install(TARGETS quorvanel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  add_dependencies(install_set quorvanel)
endif()
if(TARGET quorvanel_man)
  install(FILES ${QV_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  add_dependencies(install_set quorvanel_man)
endif()
if(TARGET quorvanel_presets)
  install(FILES ${QV_FACTORY_PRESET_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvanel/presets)
  add_dependencies(install_set quorvanel_presets)
endif()

if(TARGET quorvanel_clap)
  install(TARGETS quorvanel_clap LIBRARY DESTINATION ${QV_CLAP_DIR} PERMISSIONS ${qv_module_permissions})
  add_dependencies(install_set quorvanel_clap)
endif()
if(TARGET quorvanel_lv2)
  install(TARGETS quorvanel_lv2 LIBRARY DESTINATION ${QV_LV2_DIR}/quorvanel.lv2 PERMISSIONS ${qv_module_permissions})
  install(FILES ${QV_LV2_TTL} DESTINATION ${QV_LV2_DIR}/quorvanel.lv2)
  add_dependencies(install_set quorvanel_lv2)
  if(TARGET quorvanel_lv2_ui)
    install(TARGETS quorvanel_lv2_ui LIBRARY DESTINATION ${QV_LV2_DIR}/quorvanel.lv2 PERMISSIONS ${qv_module_permissions})
  endif()
endif()

# VST3: the bundle quorvanel.vst3/ with the module where the format puts a
# 64-bit Linux binary, when formats/ builds it (a machine without the VST3
# interfaces installs none); a bundle with more than the module
# (moduleinfo.json) adds its files here.
if(TARGET quorvanel_vst3)
  install(TARGETS quorvanel_vst3 LIBRARY DESTINATION ${QV_VST3_DIR}/quorvanel.vst3/Contents/x86_64-linux
          PERMISSIONS ${qv_module_permissions})
  add_dependencies(install_set quorvanel_vst3)
endif()

install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/user-guide.md ${CMAKE_SOURCE_DIR}/docs/formats.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
