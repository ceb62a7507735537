#include "storage/LockTable.h"
