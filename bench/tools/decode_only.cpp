// The floor of the page's run: a grey PNG decoded into 8-bit grey memory by
// libspng on one thread, the file already read. Prints the best of the runs
// in seconds: decode_only <in.png> [runs].
#include <spng.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) return std::fprintf(stderr, "usage: decode_only <in.png> [runs]\n"), 2;
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<char> file{std::istreambuf_iterator<char>(in), {}};
  const int runs = argc > 2 ? std::stoi(argv[2]) : 10;
  double best = 1e9;
  std::vector<unsigned char> out;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    spng_ctx* ctx = spng_ctx_new(0);
    size_t size = 0;
    int rc = spng_set_png_buffer(ctx, file.data(), file.size());
    if (rc == 0) rc = spng_decoded_image_size(ctx, SPNG_FMT_G8, &size);
    out.resize(size);
    if (rc == 0) rc = spng_decode_image(ctx, out.data(), out.size(), SPNG_FMT_G8, 0);
    spng_ctx_free(ctx);
    if (rc != 0) return std::fprintf(stderr, "%s: %s\n", argv[1], spng_strerror(rc)), 1;
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::printf("%.4f\n", best);
}
