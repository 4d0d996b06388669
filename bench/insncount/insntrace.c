/* A TCG plugin for qemu-system-arm 7.2 (plugin API version 1): writes the address of every executed
 * instruction, and every load or store inside the watched address ranges, to a binary trace file.
 * The trace is a stream of little-endian 32-bit words: an instruction's address (always even on
 * Thumb), or one of the two memory markers below followed by the accessed address.
 *
 *   -plugin insntrace.so,out=FILE[,limit=BYTES][,watch=BASE+SIZE]...[,sync=ADDR,ctl=SOCKET]
 *
 * BASE, SIZE, ADDR and BYTES in hex or decimal; at most 8 watches; the trace stops at 256 MiB
 * unless limit= says otherwise. With sync and ctl, each time the instruction at ADDR is about to
 * run the plugin sends the byte 's' to the Unix socket SOCKET (a driver listening there) and waits
 * for its answer: 'g' goes on, 'q' closes the trace and goes on untraced; a driver that has gone
 * stops QEMU. The virtual CPU stands still meanwhile, while QEMU's devices take input: a driver
 * hands over input at the same point of virtual time in every run.
 *
 * Debian's QEMU ships no qemu-plugin.h, so the few API functions used are declared here. */
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

/* ---- The part of QEMU's plugin API (version 1) that this plugin uses. ---- */
typedef uint64_t qemu_plugin_id_t;
typedef uint32_t qemu_plugin_meminfo_t;
struct qemu_plugin_tb;
struct qemu_plugin_insn;
typedef struct qemu_info_t qemu_info_t; /* only passed through */

enum qemu_plugin_cb_flags { QEMU_PLUGIN_CB_NO_REGS, QEMU_PLUGIN_CB_R_REGS, QEMU_PLUGIN_CB_RW_REGS };
enum qemu_plugin_mem_rw { QEMU_PLUGIN_MEM_R = 1, QEMU_PLUGIN_MEM_W, QEMU_PLUGIN_MEM_RW };

typedef void (*qemu_plugin_udata_cb_t)(qemu_plugin_id_t id, void *userdata);
typedef void (*qemu_plugin_vcpu_udata_cb_t)(unsigned int vcpu_index, void *userdata);
typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id, struct qemu_plugin_tb *tb);
typedef void (*qemu_plugin_vcpu_mem_cb_t)(unsigned int vcpu_index, qemu_plugin_meminfo_t info, uint64_t vaddr,
                                          void *userdata);

void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_tb_trans_cb_t cb);
void qemu_plugin_register_vcpu_insn_exec_cb(struct qemu_plugin_insn *insn, qemu_plugin_vcpu_udata_cb_t cb,
                                            enum qemu_plugin_cb_flags flags, void *userdata);
void qemu_plugin_register_vcpu_mem_cb(struct qemu_plugin_insn *insn, qemu_plugin_vcpu_mem_cb_t cb,
                                      enum qemu_plugin_cb_flags flags, enum qemu_plugin_mem_rw rw,
                                      void *userdata);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, qemu_plugin_udata_cb_t cb, void *userdata);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb *tb);
struct qemu_plugin_insn *qemu_plugin_tb_get_insn(const struct qemu_plugin_tb *tb, size_t idx);
uint64_t qemu_plugin_insn_vaddr(const struct qemu_plugin_insn *insn);
bool qemu_plugin_mem_is_store(qemu_plugin_meminfo_t info);
void qemu_plugin_outs(const char *string);

#define QEMU_PLUGIN_EXPORT __attribute__((visibility("default")))
/* ---- End of the API declarations. ---- */

QEMU_PLUGIN_EXPORT int qemu_plugin_version = 1;

/* Markers: no Thumb instruction executes from these addresses (the exception-return range). */
#define MARK_LOAD 0xFFFFFFF1U
#define MARK_STORE 0xFFFFFFF3U

#define MAX_WATCHES 8
#define BUFFER_WORDS (1U << 16)

static FILE *trace;
static uint32_t buffer[BUFFER_WORDS];
static size_t used;
static struct {
  uint64_t base;
  uint64_t size;
} watches[MAX_WATCHES];
static int nwatches;
static uint64_t syncAddress = UINT64_MAX;
static int control = -1;
static uint64_t written;
static uint64_t limitWords = 1ULL << 26; /* 256 MiB of trace unless limit= says otherwise */

static void flush_buffer(void)
{
  if (used != 0U && fwrite(buffer, sizeof buffer[0], used, trace) != used) {
    qemu_plugin_outs("insntrace: writing the trace failed\n");
    exit(1);
  }
  used = 0U;
}

static void close_trace(void);

static inline void put(uint32_t word)
{
  if (trace == NULL) {
    return;
  }
  if (used == BUFFER_WORDS) {
    flush_buffer();
    written += BUFFER_WORDS;
    if (written >= limitWords) {
      qemu_plugin_outs("insntrace: the trace reached its limit= and stops here\n");
      close_trace();
      return;
    }
  }
  buffer[used++] = word;
}

static void on_insn(unsigned int vcpu, void *pc)
{
  (void)vcpu;
  if (trace == NULL) {
    return;
  }
  put((uint32_t)(uintptr_t)pc);
}

static void close_trace(void)
{
  if (trace != NULL && used != 0U && fwrite(buffer, sizeof buffer[0], used, trace) != used) {
    qemu_plugin_outs("insntrace: writing the trace failed\n");
  }
  used = 0U;
  if (trace != NULL) {
    fclose(trace);
    trace = NULL;
  }
}

static void on_sync(unsigned int vcpu, void *pc)
{
  if (trace == NULL) {
    return;
  }
  on_insn(vcpu, pc);
  char answer = 0;
  if (write(control, "s", 1) != 1 || read(control, &answer, 1) != 1) {
    /* The driver has gone: nobody will ever stop this machine. */
    close_trace();
    qemu_plugin_outs("insntrace: the driver closed its socket; stopping\n");
    exit(1);
  }
  if (answer == 'q') {
    close_trace();
  }
}

static void on_mem(unsigned int vcpu, qemu_plugin_meminfo_t info, uint64_t vaddr, void *udata)
{
  (void)vcpu;
  (void)udata;
  for (int i = 0; i < nwatches; ++i) {
    if (vaddr - watches[i].base < watches[i].size) {
      put(qemu_plugin_mem_is_store(info) ? MARK_STORE : MARK_LOAD);
      put((uint32_t)vaddr);
      return;
    }
  }
}

static void on_translate(qemu_plugin_id_t id, struct qemu_plugin_tb *tb)
{
  (void)id;
  const size_t n = qemu_plugin_tb_n_insns(tb);
  for (size_t i = 0; i < n; ++i) {
    struct qemu_plugin_insn *insn = qemu_plugin_tb_get_insn(tb, i);
    const uintptr_t pc = (uintptr_t)qemu_plugin_insn_vaddr(insn);
    qemu_plugin_register_vcpu_insn_exec_cb(insn, (pc == syncAddress) ? on_sync : on_insn,
                                           QEMU_PLUGIN_CB_NO_REGS, (void *)pc);
    if (nwatches > 0) {
      qemu_plugin_register_vcpu_mem_cb(insn, on_mem, QEMU_PLUGIN_CB_NO_REGS, QEMU_PLUGIN_MEM_RW, NULL);
    }
  }
}

static void on_atexit(qemu_plugin_id_t id, void *udata)
{
  (void)id;
  (void)udata;
  close_trace();
}

static bool connect_control(const char *path)
{
  struct sockaddr_un address = {.sun_family = AF_UNIX};
  if (strlen(path) >= sizeof address.sun_path) {
    return false;
  }
  strcpy(address.sun_path, path);
  control = socket(AF_UNIX, SOCK_STREAM, 0);
  return control >= 0 && connect(control, (const struct sockaddr *)&address, sizeof address) == 0;
}

static bool parse_watch(const char *text)
{
  char *end = NULL;
  const unsigned long long base = strtoull(text, &end, 0);
  if (end == text || *end != '+' || nwatches == MAX_WATCHES) {
    return false;
  }
  const char *sizeText = end + 1;
  const unsigned long long size = strtoull(sizeText, &end, 0);
  if (end == sizeText || *end != '\0' || size == 0U) {
    return false;
  }
  watches[nwatches].base = base;
  watches[nwatches].size = size;
  ++nwatches;
  return true;
}

QEMU_PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info, int argc,
                                           char **argv)
{
  (void)info;
  const char *out = NULL;
  const char *ctl = NULL;
  for (int i = 0; i < argc; ++i) {
    if (strncmp(argv[i], "out=", 4) == 0) {
      out = argv[i] + 4;
    } else if (strncmp(argv[i], "ctl=", 4) == 0) {
      ctl = argv[i] + 4;
    } else if (strncmp(argv[i], "limit=", 6) == 0) {
      limitWords = strtoull(argv[i] + 6, NULL, 0) / sizeof buffer[0];
    } else if (strncmp(argv[i], "sync=", 5) == 0) {
      syncAddress = strtoull(argv[i] + 5, NULL, 0);
    } else if (strncmp(argv[i], "watch=", 6) == 0 && parse_watch(argv[i] + 6)) {
      continue;
    } else {
      qemu_plugin_outs("insntrace: arguments are out=FILE, watch=BASE+SIZE, sync=ADDR and ctl=SOCKET\n");
      return -1;
    }
  }
  if ((ctl == NULL) != (syncAddress == UINT64_MAX) || (ctl != NULL && !connect_control(ctl))) {
    qemu_plugin_outs("insntrace: sync= and ctl= go together, and ctl= names a listening socket\n");
    return -1;
  }
  if (out == NULL || (trace = fopen(out, "wb")) == NULL) {
    qemu_plugin_outs("insntrace: cannot open the out= file\n");
    return -1;
  }
  qemu_plugin_register_vcpu_tb_trans_cb(id, on_translate);
  qemu_plugin_register_atexit_cb(id, on_atexit, NULL);
  return 0;
}
