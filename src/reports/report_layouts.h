#pragma once
// The printed reports as data: the six finds reports and the name and address print-out.
#include "engine/report.h"

namespace dt::report_layouts {

const ReportDef& RPT_DATE();
const ReportDef& RPT_LOCATION();
const ReportDef& RPT_FIND();
const ReportDef& RPT_DETECTOR();
const ReportDef& RPT_DEPTH();
const ReportDef& RPT_VALUE();
const ReportDef& PRINT_NAME();

}  // namespace dt::report_layouts
