// Printing and asking of parameters on the console (the text configuration interface's side of the
// parameter classes). The printing formats are the option tree's own; values are always arguments.
#include <cstring>
#include <string>
#include <vector>

#include "framework/param.h"
#include "framework/textconfig.h"

#pragma GCC diagnostic ignored "-Wformat-nonliteral"

// Prints parameter values to a stream and asks for new ones on the console. The number, boolean,
// enum and string printers use the parameter's own format when it has one, otherwise its name and
// value. The matching askers build a default prompt when no ask format is set, hand it to an ask_
// helper with the current value as default, and store the answer through set. A negative helper
// status is passed back with the value untouched; 0 means done. Lists call these same routines on
// their enabled members, or let the user pick a member by number.
void zv_param_num_c::text_print(FILE *fp) {
  if (get_text_format()) {
    fprintf(fp, get_text_format(), get());
  } else if (base == 16) {
    fprintf(fp, "%s: 0x%x", get_name(), unsigned(get()));
  } else {
    fprintf(fp, "%s: %d", get_name(), get());
  }
}

void zv_param_bool_c::text_print(FILE *fp) {
  const char *word = get() ? "yes" : "no";
  if (get_text_format()) {
    fprintf(fp, get_text_format(), word);
  } else {
    fprintf(fp, "%s: %s", get_name(), word);
  }
}

void zv_param_enum_c::text_print(FILE *fp) {
  const char *choice = get_selected();
  if (get_text_format()) {
    fprintf(fp, get_text_format(), choice);
  } else {
    fprintf(fp, "%s: %s", get_name(), choice);
  }
}

namespace {
// A raw-byte value as two hexadecimal digits per byte with the separator between bytes.
std::string raw_bytes_text(const char *value, int size, char separator) {
  // Each round adds at most three characters, so the text stays below 1024, the size of text_ask's
  // answer buffer. A 400-byte value stops after 341 bytes, at 1022 characters. Bytes 0x3A and 0x03
  // with ':' give 3a:03.
  std::string text;
  for (int i = 0; i < size && text.size() + 3 <= 1023; i++) {
    char pair[4];
    // Without the unsigned char step a signed char holding 0xF0 would widen to fffffff0, which
    // snprintf would cut to fff.
    snprintf(pair, sizeof pair, "%02x", unsigned(static_cast<unsigned char>(value[i])));
    if (i) text += separator;
    text += pair;
  }
  return text;
}
}  // namespace

void zv_param_string_c::text_print(FILE *fp) {
  // A raw value may contain zero bytes, so its length comes from maxsize; a plain one ends at its
  // first zero byte.
  std::string shown = raw() ? raw_bytes_text(value, maxsize, separator) : std::string(value);
  if (get_text_format()) {
    fprintf(fp, get_text_format(), shown.c_str());
  } else {
    fprintf(fp, "%s: %s", get_name(), shown.c_str());
  }
}

void zv_list_c::text_print(FILE *fp) {
  fprintf(fp, "%s: ", get_name());
  bool series = (options->get64() & ZV_LISTOPT_SERIES) != 0;
  for (int i = 0; i < size; i++) {
    if (!list[i]->get_enabled()) continue;
    if (series && i != 0) fprintf(fp, ", ");
    list[i]->text_print(fp);
    if (!series) fprintf(fp, "\n");
  }
}

int zv_param_num_c::text_ask(FILE *, FILE *fpout) {
  fprintf(fpout, "\n");
  const char *prompt = get_ask_format();
  if (!prompt) {
    text_print(fpout);
    fprintf(fpout, "\n");
    // The conversion follows the base, so the default in brackets is written in the notation the
    // answer is read in.
    prompt = base == 16 ? "Enter new value in hex: [%x] " : "Enter new value: [%d] ";
  }
  Bit32u n = Bit32u(get());
  int status = ask_uint(prompt, Bit32u(min), Bit32u(max), n, &n, base);
  if (status < 0) return status;
  set(n);
  return 0;
}

int zv_param_bool_c::text_ask(FILE *, FILE *fpout) {
  fprintf(fpout, "\n");
  const char *prompt = get_ask_format();
  char buffer[1100];
  if (!prompt) {
    char shown[512];
    snprintf(shown, sizeof shown, "%s", get_name());
    // The text built below is itself used as a format, so a percent sign in the name must be
    // doubled. The %%s becomes the %s that takes the current answer: "Turbo" gives "Turbo? [%s] ".
    double_percent(shown, sizeof shown);
    snprintf(buffer, sizeof buffer, "%s? [%%s] ", shown);
    prompt = buffer;
  }
  Bit32u n = Bit32u(get());
  int status = ask_yn(prompt, n, &n);
  if (status < 0) return status;
  set(n);
  return 0;
}

int zv_param_enum_c::text_ask(FILE *, FILE *fpout) {
  fprintf(fpout, "\n");
  const char *prompt = get_ask_format();
  if (!prompt) {
    fprintf(fpout, "%s = ", get_name());
    text_print(fpout);
    fprintf(fpout, "\n");
    prompt = "Enter new value: [%s] ";
  }
  // The menu counts from 0 while the value counts from min: with min 1, value 3 is entry 2, and
  // set adds the 1 back. A value outside the choices offers the first entry as default.
  Bit64s index = get64() - min;
  if (index < 0 || index >= n_choices) index = 0;
  int n = int(index);
  int status = ask_menu(prompt, int(max - min + 1), choices, n, &n);
  if (status < 0) return status;
  set(n + min);
  return 0;
}

int zv_param_string_c::text_ask(FILE *, FILE *fpout) {
  fprintf(fpout, "\n");
  const char *prompt = get_ask_format();
  if (!prompt) {
    text_print(fpout);
    fprintf(fpout, "\n");
    prompt = "Enter a new value, or press return for no change.\n";
  }
  // Only a raw answer that does not parse comes round again; every other path returns.
  while (true) {
    char answer[1024];
    std::string shown = raw() ? raw_bytes_text(value, maxsize, separator) : std::string(value);
    int status = ask_string(prompt, shown.c_str(), answer, sizeof answer);
    if (status < 0) return status;
    if (status == 0) return 0;  // an empty answer keeps the value
    // Parsing goes into a separate buffer, so a bad answer leaves the parameter's value as it was.
    std::vector<char> parsed(size_t(maxsize) + 1, '\0');
    const char *newval = answer;
    if (raw()) {
      if (parse_raw_bytes(parsed.data(), answer, maxsize, separator) < 0) {
        fprintf(fpout, "Illegal raw byte format.  I expected something like 3A%c03%c12%c...\n", separator,
                separator, separator);
        continue;
      }
      newval = parsed.data();
    }
    // Retyping the current value does not go through set.
    if (!equals(newval)) set(newval);
    return 0;
  }
}

int zv_list_c::text_ask(FILE *, FILE *fpout) {
  const char *my_title = title->get_value_ptr();
  size_t len = strlen(my_title);
  std::string dashes(len, '-');
  fprintf(fpout, "\n%s\n%s\n%s\n", dashes.c_str(), my_title, dashes.c_str());
  Bit64s opts = options->get64();
  if (opts & ZV_LISTOPT_SERIES) {
    for (int i = 0; i < size; i++) {
      if (list[i]->get_enabled()) list[i]->text_ask(zv_ci_in, fpout);
    }
    return 0;
  }
  if (opts & ZV_LISTOPT_RETURN_ENTRY) fprintf(fpout, "0. Return to previous menu\n");
  for (int i = 0; i < size; i++) {
    // Disabled entries keep their number, so answer n stands for list[n - 1] whatever is enabled.
    fprintf(fpout, "%d. ", i + 1);
    if (!list[i]->get_enabled()) {
      fprintf(fpout, "(disabled)\n");
    } else {
      list[i]->text_print(fpout);
      fprintf(fpout, "\n");
    }
  }
  fprintf(fpout, "\n");
  Bit32u n = Bit32u(choice->get());
  int min = (opts & ZV_LISTOPT_RETURN_ENTRY) ? 0 : 1;
  int status = ask_uint("Please choose one: [%d] ", min, size, n, &n, 10);
  if (status < 0) return status;
  // Only the number is stored; acting on the chosen entry is up to the caller.
  choice->set(n);
  return 0;
}
