# PLM_SANITIZE=address,undefined (or thread) instruments every target of the build.
if(PLM_SANITIZE)
  add_compile_options(-fsanitize=${PLM_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${PLM_SANITIZE})
endif()
