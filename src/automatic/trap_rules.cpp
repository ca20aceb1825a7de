#include "automatic/trap_rules.h"
