// The environment file tavon_env.txt: up to six extra fairy pieces (catalogue templates 160-165)
// that definitions can copy by their codes or faces, and the system settings.
//
//   [拡張フェアリー駒定義]  (or [EXT_FP_DEF])   one piece information per line, "#" comments
//   [システム変数]          (or [SYS_VAR])      WIN10, TRACE_PRINT_WIDTH=, MOVE_UNIT_SIZE=
#pragma once

#include <string>

namespace tavon {

constexpr const char* kEnvironmentFileName = "tavon_env.txt";
constexpr int kEnvironmentLineLimit = 127;

// The system settings of the environment file.
struct EnvironmentSettings {
    bool win10;           // the editor redraws the whole screen before every key
    int tracePrintWidth;  // trace indentation wraps after this many plies
    int moveUnitSize;     // 0: the standard move-pool base sizes; 1-20 multiplies them
    void reset() {
        win10 = false;
        tracePrintWidth = 50;
        moveUnitSize = 0;
    }
};
extern EnvironmentSettings environment;

// The move pool's side of MOVE_UNIT_SIZE: its chunks are sized from the unit (connected at
// start-up to the search's pools by connectLayers).
struct EnvironmentHooks {
    void (*moveUnitSize)(int units) = nullptr;
};
extern EnvironmentHooks environmentHooks;

// Start-up: reads tavon_env.txt from the current directory, else from the executable's directory.
// 0 when there is none or it was read; -1 after the messages of a broken file.
int readEnvironmentFile();
// The same over the content of a file (tests, and the reading above).
int readEnvironmentText(const std::string& bytes);

}  // namespace tavon
