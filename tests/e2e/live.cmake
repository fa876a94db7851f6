# Live subtitles end to end: the program reading a stand-in game's subtitles off a private
# display, translating them through a loopback server, driven over the session bus.
sabrevane_test(live_e2e LABEL e2e TIMEOUT 240
  SOURCES LiveE2ETest.cpp LiveRig.cpp
  LINKS Qt6::DBus)
add_dependencies(live_e2e standin-game)
