#include "params/tables.h"

namespace qv {

// 1024 (1 - 1/r) rounded for the ratios the Ratio rows name (params/labels.cpp).
const int32_t RatioTable[LabelCount(kLabelRatio)] = {
    341, 512, 683, 768, 819, 853, 878, 896, 910, 922, 939, 951, 960, 967, 973, 990, 998, 1004, 1007, 1009, 1024,
};

}  // namespace qv
