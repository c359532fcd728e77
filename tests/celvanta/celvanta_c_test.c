/* libcelvanta as a foreign caller sees it: a C program that knows nothing but celvanta.h, run
 * against a temporary copy of the V3i example phone named in P2K_DEVICE.
 *
 * usage: celvanta_c_test EXAMPLE_PHONE_FOLDER */
#define _GNU_SOURCE
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "celvanta/celvanta.h"

static int failures = 0;
static atomic_int callbacks = 0;
static char phone[512];

#define CHECK(cond)                                                    \
  do {                                                                 \
    if (!(cond)) {                                                     \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                      \
    }                                                                  \
  } while (0)

static void OnConnected(void) { atomic_fetch_add(&callbacks, 1); }

static void SleepMs(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
}

/* The bytes of a file of the phone copy; the size goes to *size. NULL when it cannot be read. */
static unsigned char *ReadPhoneCopy(const char *relative, long *size) {
  char path[1024];
  snprintf(path, sizeof path, "%s/%s", phone, relative);
  FILE *f = fopen(path, "rb");
  if (!f) return NULL;
  unsigned char *data = malloc(65536);
  *size = (long)fread(data, 1, 65536, f);
  fclose(f);
  return data;
}

static int Run(const char *command) {
  int rc = system(command);
  return rc == 0 ? 0 : -1;
}

static void CheckSeems(void) {
  long size = 0;
  unsigned char *record = ReadPhoneCopy("seems/02D2_0001.seem", &size);
  CHECK(record != NULL && size >= 25);
  if (!record) return;

  /* length 24: the 25 bytes 0-24, and not one more */
  unsigned char buffer[40];
  memset(buffer, 0xEE, sizeof buffer);
  CHECK(Seem_Read(722, 1, 0, 24, buffer) == 0);
  CHECK(memcmp(buffer, record, 25) == 0);
  CHECK(buffer[25] == 0xEE);
  free(record);

  /* the model from byte offset 1, every second byte */
  memset(buffer, 0xEE, sizeof buffer);
  CHECK(Seem_Read(279, 1, 1, 17, buffer) == 0);
  CHECK(buffer[0] == 'V' && buffer[2] == '3' && buffer[4] == 'i' && buffer[6] == 0);
  CHECK(buffer[17] == 0 && buffer[18] == 0xEE);

  /* a record the phone does not have: a failure, the buffer unchanged */
  memset(buffer, 0xEE, sizeof buffer);
  CHECK(Seem_Read(0x0FFF, 1, 0, 8, buffer) < 0);
  CHECK(buffer[0] == 0xEE && buffer[8] == 0xEE);
  CHECK(Seem_Read(4, 1, 0, -1, buffer) < 0);
  CHECK(Seem_Read(4, 1, 0, 8, NULL) < 0);
}

static void CheckListing(void) {
  /* sub-folders count: the copy holds gain_table.bin, param_table.bin and mobile/extra/deep.bin */
  CHECK(File_CountEx("/a/*.bin") == 3);
  CHECK(File_CountEx("/a/*.nothing") == 0);
  unsigned char none[1];
  CHECK(File_List(none, 0) == 0);

  const int count = File_CountEx("/a/*.bin");
  CHECK(count == 3);
  if (count != 3) return;
  /* one record more than found: it comes back zeroed */
  unsigned char *records = malloc(512 * 4);
  memset(records, 0xEE, 512 * 4);
  CHECK(File_List(records, 4) == 3);
  int gain = 0, deep = 0;
  for (int i = 0; i < 3; ++i) {
    const unsigned char *r = records + 512 * i;
    const unsigned long size = r[0] | ((unsigned long)r[1] << 8) | ((unsigned long)r[2] << 16) |
                               ((unsigned long)r[3] << 24);
    const char *path = (const char *)r + 8;
    CHECK(r[511] == 0);
    if (strcmp(path, "/a/gain_table.bin") == 0) gain = size == 1000;
    if (strcmp(path, "/a/mobile/extra/deep.bin") == 0) deep = size == 5;
  }
  CHECK(gain && deep);
  int zeroed = 1;
  for (int i = 512 * 3; i < 512 * 4; ++i) zeroed &= records[i] == 0;
  CHECK(zeroed);
  CHECK(File_List(NULL, 1) == -1);
  CHECK(File_List(records, -1) == -1);
  free(records);
}

static void CheckRoundTrip(void) {
  enum { kSize = 1777 };
  unsigned char out[kSize + 1];
  for (int i = 0; i < kSize; ++i) out[i] = (unsigned char)(i * 7 + 3);
  out[kSize] = 0;

  /* deleting a file that is not there is reported, and harmless */
  CHECK(File_Delete("/a/ctest.bin") < 0);
  CHECK(File_Create("/a/ctest.bin", 4) == 0);
  CHECK(File_Write(out, kSize, kSize - 1) == 0); /* the size less one stores the whole file */
  CHECK(File_Close() == 0);

  long size = 0;
  unsigned char *stored = ReadPhoneCopy("volumes/a/ctest.bin", &size);
  CHECK(stored != NULL && size == kSize && memcmp(stored, out, kSize) == 0);
  free(stored);

  unsigned char in[kSize + 8];
  memset(in, 0xEE, sizeof in);
  CHECK(File_Create("/a/ctest.bin", 4) == 0);
  CHECK(File_Read(in, kSize - 1, kSize) == 0);
  CHECK(File_Close() == 0);
  CHECK(memcmp(in, out, kSize) == 0 && in[kSize] == 0xEE);

  /* more than the file holds: a short answer (-7), the buffer unchanged */
  memset(in, 0xEE, sizeof in);
  CHECK(File_Create("/a/ctest.bin", 4) == 0);
  CHECK(File_Read(in, kSize, kSize + 1) == -7);
  CHECK(File_Close() == 0);
  CHECK(in[0] == 0xEE);

  /* inconsistent sizes are refused before anything is sent */
  CHECK(File_Create("/a/ctest.bin", 4) == 0);
  CHECK(File_Read(in, 10, 12) < 0);
  CHECK(File_Write(out, 10, 11) < 0);
  CHECK(File_Read(NULL, 10, 5) < 0);
  CHECK(File_Close() == 0);
  CHECK(File_Close() < 0); /* nothing open any more */

  CHECK(File_Delete("/a/ctest.bin") == 0);
  CHECK(ReadPhoneCopy("volumes/a/ctest.bin", &size) == NULL);
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s EXAMPLE_PHONE_FOLDER\n", argv[0]);
    return 2;
  }
  char temp[] = "/tmp/celvanta_c_XXXXXX";
  if (!mkdtemp(temp)) return 2;
  snprintf(phone, sizeof phone, "%s/phone", temp);
  char command[2048];
  snprintf(command, sizeof command,
           "cp -R '%s' '%s' && mkdir -p '%s/volumes/a/mobile/extra' && "
           "printf 12345 > '%s/volumes/a/mobile/extra/deep.bin'",
           argv[1], phone, phone, phone);
  if (Run(command) != 0) return 2;
  char device[600];
  snprintf(device, sizeof device, "virtual:%s", phone);
  setenv("P2K_DEVICE", device, 1);

  /* Before the library starts: arguments are checked as later (-2), and there is no phone (-3). */
  unsigned char scratch[16];
  CHECK(P2K_GetStatus() == 0);
  CHECK(File_CountEx("/a/*.bin") == -3);
  CHECK(File_CountEx(NULL) == -2);
  CHECK(Seem_Read(4, 1, 0, 8, NULL) == -2);
  CHECK(Seem_Read(4, 1, 0, 8, scratch) == -3);
  CHECK(File_Create(NULL, 4) == -2);
  CHECK(File_Create("/a/gain_table.bin", 4) == -3);
  CHECK(File_Read(scratch, 10, 12) == -2);
  CHECK(File_Write(NULL, 10, 5) == -2);
  CHECK(File_Delete(NULL) == -2);
  CHECK(File_Delete("/a/gain_table.bin") == -3);
  CHECK(File_List(scratch, 0) == -1);
  CHECK(P2K_Restart() == -3);
  CHECK(P2K_Init(OnConnected) == 0);
  CHECK(P2K_Init(OnConnected) == 0); /* the connect button again: still one watcher */
  for (int i = 0; i < 1000 && atomic_load(&callbacks) == 0; ++i) SleepMs(10);
  CHECK(atomic_load(&callbacks) == 1);
  CHECK(P2K_GetStatus() == 1);

  if (P2K_GetStatus() == 1) {
    CheckSeems();
    CheckListing();
    CheckRoundTrip();
  }
  /* One watcher only: a second one would attach again and call back within milliseconds. */
  for (int i = 0; i < 50 && atomic_load(&callbacks) == 1; ++i) SleepMs(10);
  CHECK(atomic_load(&callbacks) == 1);

  /* A restart: no phone from the moment it returns (the watch thread attaches the phone anew
   * in its own time; the in-process tests follow it back). */
  CHECK(P2K_Restart() == 0);
  CHECK(P2K_GetStatus() == 0);
  CHECK(File_CountEx("/a/*.bin") == -3);

  snprintf(command, sizeof command, "rm -rf '%s'", temp);
  Run(command);
  if (failures) fprintf(stderr, "%d check(s) failed\n", failures);
  else printf("all checks passed\n");
  return failures ? 1 : 0;
}
