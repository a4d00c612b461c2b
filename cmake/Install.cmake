include(CMakePackageConfigHelpers)

set(PLM_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/plmimage)

# The installed interface: the library's public headers and the host layer's
# headers they include (nothing from colour/, profile/ or platform/internal/).
set(PLM_PUBLIC_HEADERS
  public/PLMImageLibrary.h
  public/PLMImageIndexing.h
  public/PLMStripColorIndexing.h
  public/PLMReferenceColor.h
  public/PLMImageProfile.h)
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
  platform/VyxShapeDescriptorART2D.h)
install(FILES ${PLM_PUBLIC_HEADERS} ${PLM_PLATFORM_HEADERS}
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/plmimage)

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

configure_file(${PROJECT_SOURCE_DIR}/cmake/plmimage.pc.in ${PROJECT_BINARY_DIR}/plmimage.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/plmimage.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(PLM_BUILD_CLI)
  install(TARGETS plmimage_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
