#include "extraction/edge_splitter.h"
