/*
 * Builds one screen and one context, wires them together, runs FINDS on them and turns a
 * ProgramEnd thrown on the way into the exit status.
 */
#include "app/run_program.h"

#include "data/app_context.h"
#include "engine/wait_hooks.h"
#include "procedures.h"
#include "runtime/help/help.h"
#include "runtime/screen/program_end.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/stop.h"
#include "runtime/store/backend.h"

namespace dt {

void wire_context(AppContext& ctx, Screen& screen) {
  ctx.screen = &screen;
  ctx.console = &screen.console();
  screen.set_style(ctx.style);
  screen.set_help_handler(&help::show_help);
  ctx.store.set_wait_hooks(screen_wait_hooks(screen));
}

int run_program(Console& console, const LocalStyle& style, const std::string& style_problem) {
  // Declared before ctx, so it is destroyed after the context that points to it.
  Screen screen(console);
  AppContext ctx;
  // Must come before wire_context, which passes ctx.style to the screen.
  ctx.style = style;
  if (!style_problem.empty()) screen.set_notice_until_key(style_problem);
  ctx.store.set_backend(make_backend_from_env());  // DIGTALLY_DATABASE; unset: files here
  wire_context(ctx, screen);
  try {
    FINDS(ctx);
  } catch (const ProgramEnd& end) {
    return end.status;
  }
  return 0;
}

}  // namespace dt
