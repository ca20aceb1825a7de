#include "extraction/corner_snapper.h"
