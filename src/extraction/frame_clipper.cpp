#include "extraction/frame_clipper.h"
