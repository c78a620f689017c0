// The --status display (see status_display.h). On a terminal the progress is
// rewritten after a carriage return; in table mode it is backed over with
// backspaces instead, so that the half row before it stays on the screen.
// Before any other status line the progress is wiped off its line.
#include "status_display.h"

#include "app_platform.h"

#include <cinttypes>

namespace roughpi {

namespace {

// The width of the progress now on the terminal line; while it is not 0 the
// line has no newline, and an interrupt must end it (platform.h).
void set_drawn_width(StatusDisplay& d, std::size_t width) {
  d.drawn_width = width;
  mark_line_open(width > 0);
}

void repeat(std::FILE* f, char c, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) std::fputc(c, f);
}

// Takes the progress off the terminal line.
void erase_progress(StatusDisplay& d) {
  if (d.drawn_width == 0) return;
  if (d.after_row) {  // back over it, so that the row goes on where it stood
    repeat(d.err, '\b', d.drawn_width);
    repeat(d.err, ' ', d.drawn_width);
    repeat(d.err, '\b', d.drawn_width);
  } else {
    std::fputc('\r', d.err);
    repeat(d.err, ' ', d.drawn_width);
    std::fputc('\r', d.err);
  }
  set_drawn_width(d, 0);
}

}  // namespace

std::string progress_text(std::int64_t done, std::int64_t total, double seconds, bool finished,
                          std::int64_t first_done, double first_seconds, const char* phase, bool paced) {
  // Tenths of a percent, truncated: 100.0 only once all is done.
  std::int64_t permille = 1000;
  if (!finished) {
    permille = total > 0 ? static_cast<std::int64_t>(static_cast<__int128>(done) * 1000 / total) : 0;
    if (permille > 999) permille = 999;
  }
  char text[128];
  int width = std::snprintf(text, sizeof text, "progress: %s%s%" PRId64 ".%" PRId64 "%% done, %.1f s",
                            phase != nullptr ? phase : "", phase != nullptr ? " " : "", permille / 10,
                            permille % 10, seconds);
  const double pace_seconds = seconds - first_seconds;
  if (paced && !finished && pace_seconds >= 1.0 && done > first_done && total > done) {
    const double left =
        pace_seconds * static_cast<double>(total - done) / static_cast<double>(done - first_done);
    std::snprintf(text + width, sizeof text - static_cast<std::size_t>(width), ", about %s left",
                  human_duration(left).c_str());
  }
  return text;
}

namespace {

void show_progress(void* context, std::int64_t done, std::int64_t total, double seconds,
                   bool finished) {
  StatusDisplay& d = *static_cast<StatusDisplay*>(context);
  if (d.first_done < 0) {
    d.first_done = done;
    d.first_seconds = seconds;
  }
  const double gap = d.terminal ? 0.25 : 10.0;  // at most four redraws a second, or a line per 10 s
  const double since = d.last_drawn < 0 ? (d.terminal ? gap : seconds) : seconds - d.last_drawn;
  if (!finished && since < gap) return;
  const std::string line =
      progress_text(done, total, seconds, finished, d.first_done, d.first_seconds, d.phase, d.phase_paced);
  const char* const text = line.c_str();
  const auto width = static_cast<int>(line.size());
  if (!d.terminal) {
    if (finished && d.after_row) return;  // the finished row shows the end
    std::fprintf(d.err, "%s\n", text);
  } else if (d.after_row) {
    if (finished) {
      erase_progress(d);  // the finished row shows the end
    } else {
      mark_line_open(true);  // before the text: an interrupt while it is written still ends the line
      repeat(d.err, '\b', d.drawn_width);
      std::fputs(text, d.err);
      set_drawn_width(d, static_cast<std::size_t>(width));
    }
  } else {
    mark_line_open(true);
    std::fputc('\r', d.err);
    std::fputs(text, d.err);
    set_drawn_width(d, static_cast<std::size_t>(width));
    if (finished) {
      std::fputc('\n', d.err);
      set_drawn_width(d, 0);
    }
  }
  std::fflush(d.err);
  d.last_drawn = seconds;
}

void show_tuple_count(void* context, const TupleJob& job, const CountTally& result) {
  StatusDisplay& d = *static_cast<StatusDisplay*>(context);
  erase_progress(d);
  print_status_line(d.err, job.root, job.y, job.k, result.count, result.seconds);
}

void show_plan(void* context, std::int64_t tasks, double seconds) {
  StatusDisplay& d = *static_cast<StatusDisplay*>(context);
  erase_progress(d);
  print_plan_line(d.err, tasks, seconds);
}

void show_busy_threads(void* context, const std::vector<double>& busy,
                       const std::vector<std::int64_t>& /*tasks*/) {
  StatusDisplay& d = *static_cast<StatusDisplay*>(context);
  erase_progress(d);
  std::fputs("status: busy seconds per thread:", d.err);
  for (const double seconds : busy) std::fprintf(d.err, " %.3f", seconds);
  std::fputc('\n', d.err);
  std::fflush(d.err);
}

}  // namespace

void print_status_line(std::FILE* err, std::int64_t i, int128 y, int128 k, int128 d,
                       double seconds) {
  std::fprintf(err, "status: i=%" PRId64 " y=%s k=%s D=%s seconds=%.3f\n", i, to_decimal(y).c_str(),
               to_decimal(k).c_str(), to_decimal(d).c_str(), seconds);
  std::fflush(err);
}

void print_plan_line(std::FILE* err, std::int64_t tasks, double seconds) {
  std::fprintf(err, "status: plan tasks=%" PRId64 " seconds=%.3f\n", tasks, seconds);
  std::fflush(err);
}

StatusDisplay make_status_display(std::FILE* err, bool after_row) {
  StatusDisplay display;
  display.err = err;
  display.terminal = is_terminal(err);
  display.after_row = after_row;
  return display;
}

CountObserver status_observer(StatusDisplay& display, bool tuple_count_lines, bool busy_line) {
  CountObserver observer;
  observer.context = &display;
  observer.progress = show_progress;
  if (tuple_count_lines) observer.job_done = show_tuple_count;
  if (busy_line) observer.threads_done = show_busy_threads;
  if (!display.after_row) observer.planned = show_plan;  // a table row must stay whole
  return observer;
}

void begin_count(StatusDisplay& display) {
  display.last_drawn = -1;
  display.first_done = -1;
}

std::string human_duration(double seconds) {
  char text[32];
  if (seconds < 100) {
    std::snprintf(text, sizeof text, "%.1f s", seconds);
  } else if (seconds < 6000) {
    std::snprintf(text, sizeof text, "%.1f min", seconds / 60);
  } else if (seconds < 48 * 3600) {
    std::snprintf(text, sizeof text, "%.1f h", seconds / 3600);
  } else {
    std::snprintf(text, sizeof text, "%.1f days", seconds / 86400);
  }
  return text;
}

}  // namespace roughpi
