#include "ValueNotifier.h"
