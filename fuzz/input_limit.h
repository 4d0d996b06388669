/* The longest input a fuzz target judges, as libFuzzer's -max_len: a target that cuts its input at
 * some length gains nothing from the mutations past it but their cost (libFuzzer would otherwise
 * grow its inputs to 4 KB and more, the largest seed's size). Call it from LLVMFuzzerInitialize; a
 * -max_len on the command line wins. */
#ifndef FUZZ_INPUT_LIMIT_H_
#define FUZZ_INPUT_LIMIT_H_

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

inline void LimitInputLength(int *argc, char ***argv, size_t maxLen)
{
  static std::vector<char *> args;
  static std::string flag;
  for (int i = 1; i < *argc; i++) {
    if (std::strncmp((*argv)[i], "-max_len=", 9) == 0) {
      return;
    }
  }
  flag = "-max_len=" + std::to_string(maxLen);
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + 1, &flag[0]); /* first: a flag, whatever the rest is */
  args.push_back(nullptr);
  *argc += 1;
  *argv = args.data();
}

#endif /* FUZZ_INPUT_LIMIT_H_ */
