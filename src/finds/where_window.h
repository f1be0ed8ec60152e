#pragma once
// The finds form's Where window (Ctrl+G, F6): edits the position fields of the FIN buffer.
namespace dt {

struct AppContext;
class Window;

void WHERE(AppContext& ctx, Window& form);

}  // namespace dt
