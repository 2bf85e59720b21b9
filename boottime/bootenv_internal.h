// Cache resets of the boot data files, for ResetBootCachesForTesting.
#pragma once

void ResetBootTimeCaches();
void ResetRatingCaches();
void ResetLibraryCaches();
