# hostile_client_core: the hostile client's platform-free part (the seeded batch generator and
# the oracle of what the program makes of a read). Included by the tool and by the native
# tests, whichever comes first.
if(NOT TARGET hostile_client_core)
  set(hc_dir ${PROJECT_SOURCE_DIR}/tools/hostile-client)
  add_library(hostile_client_core STATIC ${hc_dir}/hc_batches.cpp ${hc_dir}/hc_oracle.cpp)
  veskel_defaults(hostile_client_core)
  target_include_directories(hostile_client_core PUBLIC ${hc_dir})
endif()
