# Zero-width, wide and dashed lines and the shared dash stepper.
add_library(tiv_mi_lines OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/mizerline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/miwideline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midash.cpp
)
list(APPEND TIV_MI_PARTS tiv_mi_lines)
