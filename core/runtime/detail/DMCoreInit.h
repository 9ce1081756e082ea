// The library's load-time initialiser, run once by the loader.
#pragma once

void DMCoreInit();
// Whether DMCoreInit has run in this process.
bool DMCoreInitHasRun();
