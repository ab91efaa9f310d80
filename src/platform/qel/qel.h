// Everything of the platform library.
#pragma once

#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_file.h"
#include "platform/qel/qel_frame.h"
#include "platform/qel/qel_list.h"
#include "platform/qel/qel_memory.h"
#include "platform/qel/qel_time.h"
#include "platform/qel/qel_types.h"
#include "platform/qel/qel_work.h"
