// The least a recursive run must do, for bench/folders.sh to time runs
// against: walk the tree depth first through folder descriptors, and for
// each regular file open it, read its first 4 KiB, close it and rename it
// without replacing to its name plus ".floor" in its own folder, one file
// after another.
//
//   firmname_floor DIR
//
// Each folder is listed whole, in byte order of the names, before any of its
// entries is renamed, so that no renamed file is met again. Links are
// neither followed nor renamed, and hidden names (a leading ".") are passed
// over, as a run does by default. Exits 1 when anything failed.
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kHead = 4096 };
static const char kSuffix[] = ".floor";

static char head[kHead];
static int failures = 0;

static void fail(const char* what, const char* name) {
  fprintf(stderr, "firmname_floor: %s %s: %s\n", what, name, strerror(errno));
  ++failures;
}

// One listed entry: its name, and whether it is a folder or a regular file.
struct entry {
  char* name;
  unsigned char type;
};

static int by_name(const void* a, const void* b) {
  return strcmp(((const struct entry*)a)->name, ((const struct entry*)b)->name);
}

// The listing of `folder` in byte order, hidden names left out, or NULL
// without memory for it. The entries' names point into *names, which the
// caller frees with the listing.
static struct entry* list(int folder, size_t* count, char** names) {
  size_t used = 0, capacity = 64 << 10;
  char* buffer = malloc(capacity);
  if (buffer == NULL) return NULL;
  for (;;) {
    if (capacity - used < 32 << 10) {
      char* grown = realloc(buffer, capacity *= 2);
      if (grown == NULL) {
        free(buffer);
        return NULL;
      }
      buffer = grown;
    }
    const ssize_t got = getdents64(folder, buffer + used, capacity - used);
    if (got <= 0) {
      if (got < 0) fail("cannot list", "a folder");
      break;
    }
    used += (size_t)got;
  }
  size_t entries = 0;
  for (size_t at = 0; at < used; at += ((struct dirent64*)(buffer + at))->d_reclen) ++entries;
  struct entry* listing = malloc((entries ? entries : 1) * sizeof *listing);
  if (listing == NULL) {
    free(buffer);
    return NULL;
  }
  *count = 0;
  for (size_t at = 0; at < used; at += ((struct dirent64*)(buffer + at))->d_reclen) {
    struct dirent64* item = (struct dirent64*)(buffer + at);
    if (item->d_name[0] == '.') continue;
    unsigned char type = item->d_type;
    if (type == DT_UNKNOWN) {  // file systems that do not say: ask
      struct stat status;
      if (fstatat(folder, item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        fail("cannot look at", item->d_name);
        continue;
      }
      type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISREG(status.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    listing[(*count)++] = (struct entry){item->d_name, type};
  }
  qsort(listing, *count, sizeof *listing, by_name);
  *names = buffer;
  return listing;
}

static void take_file(int folder, const char* name) {
  const int file = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (file < 0) {
    fail("cannot open", name);
    return;
  }
  if (read(file, head, sizeof head) < 0) fail("cannot read", name);
  close(file);
  char target[NAME_MAX + sizeof kSuffix];
  if (snprintf(target, sizeof target, "%s%s", name, kSuffix) >= (int)sizeof target) {
    errno = ENAMETOOLONG;
    fail("cannot rename", name);
    return;
  }
  if (renameat2(folder, name, folder, target, RENAME_NOREPLACE) != 0) fail("cannot rename", name);
}

// Takes the files of `folder`, and closes it. A folder below is held open
// beside those above it, so the depth is bound by the open files allowed.
static void walk(int folder) {
  size_t count = 0;
  char* names = NULL;
  struct entry* listing = list(folder, &count, &names);
  if (listing == NULL) {
    errno = ENOMEM;
    fail("cannot list", "a folder");
    close(folder);
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    if (listing[i].type == DT_REG) {
      take_file(folder, listing[i].name);
    } else if (listing[i].type == DT_DIR) {
      const int below = openat(folder, listing[i].name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (below < 0) {
        fail("cannot open", listing[i].name);
        continue;
      }
      walk(below);
    }
  }
  free(listing);
  free(names);
  close(folder);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const int top = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (top < 0) {
    fail("cannot open", argv[1]);
    return 1;
  }
  walk(top);
  return failures == 0 ? 0 : 1;
}
