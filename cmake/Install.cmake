include(CMakePackageConfigHelpers)

set(PLM_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/plmimage)

# The installed interface: the library's public headers and the host layer's
# headers they include (nothing from colour/, profile/ or platform/internal/).
set(PLM_PUBLIC_HEADERS
  public/PLMImageLibrary.h
  public/PLMImageIndexing.h
  public/PLMStripColorIndexing.h
  public/PLMReferenceColor.h
  public/PLMImageProfile.h
  public/PLMCircleFit.h
  public/PLMSignatureRefusal.h)
set(PLM_PLATFORM_HEADERS
  platform/VyxHostExport.h
  platform/VyxString.h
  platform/VyxUnicodeString.h
  platform/VyxListValVyxUnicodeString.h
  platform/VyxGetEnv.h
  platform/VyxConvertFloatRGBToFloatHSV.h
  platform/VyxMathPoint2D.h
  platform/VyxMathVector2D.h
  platform/VyxPolyPolygon2D.h
  platform/VyxPixelImage.h
  platform/VyxPixelStrips.h
  platform/VyxFileBytes.h
  platform/VyxOutputFile.h
  platform/VyxCpuFeatures.h
  platform/VyxShapeDescriptorART2D.h)
install(FILES ${PLM_PUBLIC_HEADERS} ${PLM_PLATFORM_HEADERS}
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/plmimage)

# The installed files find each other wherever the tree is put: libplmimage
# finds libvyxhost beside it, and the command finds both in the lib folder
# next to its bin folder, without LD_LIBRARY_PATH.
set_target_properties(plmimage PROPERTIES INSTALL_RPATH "$ORIGIN")
file(RELATIVE_PATH PLM_BIN_TO_LIB "/${CMAKE_INSTALL_BINDIR}" "/${CMAKE_INSTALL_LIBDIR}")
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
  set(PLM_COMMAND_RPATH "${CMAKE_INSTALL_FULL_LIBDIR}")
else()
  set(PLM_COMMAND_RPATH "$ORIGIN/${PLM_BIN_TO_LIB}")
endif()

install(TARGETS vyxhost plmimage EXPORT plmimageTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/plmimage)
install(EXPORT plmimageTargets NAMESPACE plmimage:: DESTINATION ${PLM_CMAKE_INSTALL_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/plmimageConfig.cmake.in
  ${PROJECT_BINARY_DIR}/plmimageConfig.cmake
  INSTALL_DESTINATION ${PLM_CMAKE_INSTALL_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/plmimageConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/plmimageConfig.cmake ${PROJECT_BINARY_DIR}/plmimageConfigVersion.cmake
        DESTINATION ${PLM_CMAKE_INSTALL_DIR})

# pkg-config finds the prefix from the folder the .pc file is in, unless the
# install folders were given as absolute paths.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(PLM_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(PLM_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(PLM_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH PLM_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" PLM_PC_TO_PREFIX "${PLM_PC_TO_PREFIX}")
  set(PLM_PC_PREFIX "\${pcfiledir}/${PLM_PC_TO_PREFIX}")
  set(PLM_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(PLM_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/plmimage.pc.in ${PROJECT_BINARY_DIR}/plmimage.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/plmimage.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(PLM_BUILD_CLI)
  set_target_properties(plmimage_cli PROPERTIES INSTALL_RPATH "${PLM_COMMAND_RPATH}")
  install(TARGETS plmimage_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The command's man page and shell completions, where man, bash-completion
# and zsh look under the prefix.
if(PLM_BUILD_CLI AND PLM_COMMAND_DOCS)
  list(GET PLM_COMMAND_DOCS 0 PLM_MAN_PAGE)
  list(GET PLM_COMMAND_DOCS 1 PLM_BASH_COMPLETION)
  list(GET PLM_COMMAND_DOCS 2 PLM_ZSH_COMPLETION)
  install(FILES ${PLM_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PLM_BASH_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME plmimage)
  install(FILES ${PLM_ZSH_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
endif()
