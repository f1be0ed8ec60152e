#pragma once
// Every procedure of the program: one screen each. Procedures take the workstation's context
// and return nothing; they talk through the record buffers and ACTION_CODE.
namespace dt {

struct AppContext;
class RecordFile;

// Application frame
void FINDS(AppContext& ctx);
void START(AppContext& ctx);
void G_OPENFILES(AppContext& ctx);
void G_OPENFILES2(AppContext& ctx, RecordFile& file);

// Finds browses and entry form
void SHO_DATE(AppContext& ctx);
void SHO_LOCATION(AppContext& ctx);
void SHO_FIND(AppContext& ctx);
void SHO_DETECTOR(AppContext& ctx);
void SHO_DEPTH(AppContext& ctx);
void SHOW_VALUE(AppContext& ctx);
void UPD_FINDS(AppContext& ctx);

// Lookup pick-lists and forms
void SHO_LOC(AppContext& ctx);
void SHO_FOUNDITM(AppContext& ctx);
void SHO_UNITUSED(AppContext& ctx);
void SHO_DEEPNESS(AppContext& ctx);
void UPD_LOC(AppContext& ctx);
void UPD_FOUNDITM(AppContext& ctx);
void UPD_DET(AppContext& ctx);
void UPD_TARGET(AppContext& ctx);

// Reports
void REPORTS(AppContext& ctx);
void VERIFY_PRINT(AppContext& ctx);
void RPT_DATE(AppContext& ctx);
void RPT_LOCATION(AppContext& ctx);
void RPT_FIND(AppContext& ctx);
void RPT_DETECTOR(AppContext& ctx);
void RPT_DEPTH(AppContext& ctx);
void RPT_VALUE(AppContext& ctx);
void PRINT_NAME(AppContext& ctx);

// Name and address book
void NAME_ADDRESS(AppContext& ctx);
void UPD_NAMES(AppContext& ctx);

// Information screens
void COPYRIGHT(AppContext& ctx);
void INFOMENU(AppContext& ctx);
void PROG_DESCR(AppContext& ctx);
void LTD_WARRANTY(AppContext& ctx);
void NOTICE(AppContext& ctx);
void DISCLAIMER(AppContext& ctx);

}  // namespace dt
