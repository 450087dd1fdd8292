# make run   : install what is missing, build, start the player
# make test  : install what is missing, build, run the tests plain and under ASan+UBSan
# make tsan  : the thread tests under ThreadSanitizer
# make fuzz  : the loader fuzzer, then the IT sample decoder's, each for FUZZ_SECONDS (default 600)
# make bench : the engine benchmarks
# make portable : the tests again with the portable per-frame mixer (no SIMD); the same bytes
# make tune-report : loudness, width, peak and length of the nine tunes
# make install [PREFIX=/usr/local] : build and install the programs, desktop entry, icons, manual pages
# make deb : a Debian package, build-deb/tunecrate_VERSION_ARCH.deb, from a build without the tests

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 600
PREFIX ?= /usr/local
DEBS := cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libsdl2-dev libsdl2-ttf-dev \
        libfontconfig1-dev clang libclang-rt-14-dev fonts-dejavu-core xvfb xauth xdotool openbox x11-utils \
        xfonts-base librsvg2-bin libpng-dev time libsndfile1-dev \
        desktop-file-utils appstream groff-base dpkg-dev file libsystemd-dev dbus-daemon playerctl lintian

.PHONY: deps build run test test-plain test-asan tsan fuzz bench portable tune-report install deb clean

deps:
	@missing=$$(for p in $(DEBS); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing: $$missing"; \
	  sudo=""; [ "$$(id -u)" -eq 0 ] || sudo=sudo; \
	  $$sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$sudo apt-get install -y -qq --no-install-recommends $$missing; \
	fi

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTUNECRATE_WERROR=ON
	cmake --build build -j$(JOBS)

# The window; without a display tune 1 in the terminal; without sound either, a WAV of it.
run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  status=0; ./build/tunecrate || status=$$?; [ $$status -eq 1 ] || exit $$status; \
	else \
	  echo "No display: playing tune 1 in the terminal with tunecrate-cli instead (Ctrl+C stops)."; \
	fi; \
	status=0; ./build/tunecrate-cli play --tune 1 || status=$$?; [ $$status -eq 1 ] || exit $$status; \
	./build/tunecrate-cli render --tune 1 -o build/tune1.wav && \
	  echo "No audio device either: tune 1 is rendered to $(CURDIR)/build/tune1.wav"

test: test-plain test-asan

test-plain: build
	cd build && ctest --output-on-failure -j$(JOBS)

test-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=address -DTUNECRATE_WERROR=ON
	cmake --build build-asan -j$(JOBS)
	cd build-asan && ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --output-on-failure -j$(JOBS)

tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=thread -DTUNECRATE_WERROR=ON
	cmake --build build-tsan -j$(JOBS)
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --output-on-failure -j$(JOBS)

fuzz: deps
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DTUNECRATE_FUZZ=ON
	cmake --build build-fuzz -j$(JOBS) --target fuzz_loader fuzz_it_sample
	mkdir -p build-fuzz/corpus build-fuzz/it_sample_corpus
	./build-fuzz/fuzz/fuzz_loader build-fuzz/corpus build-fuzz/seeds -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -print_final_stats=1
	./build-fuzz/fuzz/fuzz_it_sample build-fuzz/it_sample_corpus build-fuzz/it_sample_seeds -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -print_final_stats=1

portable: deps
	cmake -S . -B build-portable -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTUNECRATE_PORTABLE_MIXER=ON -DTUNECRATE_WERROR=ON
	cmake --build build-portable -j$(JOBS)
	cd build-portable && ctest --output-on-failure -j$(JOBS) -E '^window_end_to_end$$'

bench: build
	cmake --build build -j$(JOBS) --target engine_bench
	./build/bench/engine_bench
	bench/render_speed.sh build

tune-report: build
	cmake --build build --target tune_report

install: build
	cmake --install build --prefix $(PREFIX)

# Without the tests, and with GoogleTest and Google Benchmark out of reach to show that
# the programs do not need them; compiled as the tests' build is, and stripped when
# packed. The tree it installs is checked before it is packed, and the package after.
deb: deps
	cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DTUNECRATE_WERROR=ON \
	  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
	cmake --build build-deb -j$(JOBS)
	bash tests/install/check_install.sh --build build-deb
	rm -f build-deb/tunecrate_*.deb
	cd build-deb && cpack -G DEB
	bash tests/install/check_install.sh --deb build-deb/tunecrate_*.deb

clean:
	rm -rf build build-asan build-tsan build-fuzz build-portable build-deb
