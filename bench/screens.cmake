# Screens: catalogue scan and one playfield frame (bench/screens_bench.cpp).
pw_add_benchmark(screens_bench
  SOURCES ${PW_ROOT}/bench/screens_bench.cpp ${PW_ROOT}/tests/support/chart_doubles.cpp
          ${PW_ROOT}/src/screens/menu/catalogue.cpp ${PW_ROOT}/src/screens/menu/beatmap_metadata.cpp ${PW_ROOT}/src/scores/score_store.cpp ${PW_ROOT}/src/platform/file_text.cpp ${PW_ROOT}/src/platform/file_writer.cpp
          ${PW_ROOT}/src/screens/play/playfield.cpp ${PW_ROOT}/src/render/autoplay_notice.cpp ${PW_ROOT}/src/settings/settings.cpp
  LIBS pw_fake pw_json)
