#pragma once

// Whether this Windows program runs under Wine, where a few services behave otherwise.
bool isRunningUnderWine();
