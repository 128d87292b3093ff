target_sources(varomel_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/SampleLoader.cpp
)
