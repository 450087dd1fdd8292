#include "rules.h"

PlaybackRules Rules = NativeRules;
