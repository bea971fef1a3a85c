# make run   installs what is missing, builds, starts the program
# make test  installs what is missing, builds, runs every test
# SANITIZE=address|thread builds the back end alone with that sanitizer.
# make test also cross-builds the back end for Windows into build-windows/
# and runs its tests under Wine (not with a sanitizer).
# make fuzz  builds the command handler's fuzz target with clang (ASan and
#            UBSan) in build-fuzz/ and runs it for FUZZ_SECONDS; a finding
#            fails it and is kept in build-fuzz/findings/.

SANITIZE ?=
BUILD := build$(if $(SANITIZE),-$(SANITIZE))
SHELL_UI := $(if $(SANITIZE),OFF,ON)

# gvfs (GIO's trash://) and trash-cli serve the tests alone: they read the
# Trash as other clients do, to show that they find our entries; so does
# btrfs-progs, whose subvolumes and snapshots the scan must not enter.
DEBIAN_PACKAGES := cmake ninja-build g++ pkg-config git \
	libgtest-dev nlohmann-json3-dev libasio-dev libssl-dev libbrotli-dev \
	libicu-dev libmount-dev libglib2.0-dev dbus-daemon xdg-utils \
	libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver xvfb xauth librsvg2-bin libsqlite3-dev \
	python3 nodejs chromium \
	googletest g++-mingw-w64-x86-64-posix wine wine64 python3-pefile \
	gvfs trash-cli btrfs-progs

# Wine's own programs live here, off PATH. Every Windows test runs in a
# prefix of this build's own, made fresh for each run (about 10 s) by
# cmake/wine-prefix, and one wineserver stays up for the whole run instead
# of one per test.
WINE := /usr/lib/wine
WINE_PREFIX := $(CURDIR)/build-windows/wine-prefix
WINE_ENV := WINEPREFIX=$(WINE_PREFIX) WINEDEBUG=-all

# Only the fuzz build needs clang; the libFuzzer runtime is a package of its
# own that clang merely recommends.
FUZZ_PACKAGES := clang libclang-rt-14-dev
FUZZ_SECONDS ?= 60

.PHONY: all deps fuzz-deps ui configure build test run fuzz clean windows windows-test

all: build

# Installs those of the Debian packages $(1) that are missing; $(2) is a
# shell test that adds npm when it fails.
define install_missing
	@missing=$$(for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'ok installed' || echo $$p; done); \
	$(2) || missing="$$missing npm"; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
	fi
endef

deps:
	$(call install_missing,$(DEBIAN_PACKAGES),command -v npm >/dev/null 2>&1)

fuzz-deps:
	$(call install_missing,$(FUZZ_PACKAGES),true)

# The front end, built into dist/ for the shell to embed; the back-end-only
# sanitizer builds do without it. npm ci runs again whenever the lock file is
# newer than what node_modules was installed from.
ui: deps
ifeq ($(SHELL_UI),ON)
	cd ui && if [ ! -f node_modules/.package-lock.json ] || \
	  [ package-lock.json -nt node_modules/.package-lock.json ]; then npm ci; fi
	cd ui && npm run build
endif

configure: deps ui
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DHEATHMOOR_SANITIZE=$(SANITIZE) -DHEATHMOOR_SHELL=$(SHELL_UI)

build: configure
	cmake --build $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j$$(nproc) --timeout 600
ifeq ($(SANITIZE),)
	$(MAKE) windows-test
endif

windows: deps
	cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHEATHMOOR_SHELL=OFF
	cmake --build build-windows

windows-test: windows
	cmake/wine-prefix $(WINE_PREFIX) build-windows/src/heathmoor_tests.exe
	cd build-windows && $(WINE_ENV) ctest --output-on-failure -j$$(nproc) --timeout 600; \
	  status=$$?; $(WINE_ENV) $(WINE)/wineserver -k; exit $$status

run: build
	./$(BUILD)/heathmoor

# New inputs go to a temporary corpus; the seeds in the repository are only
# read.
fuzz: deps fuzz-deps
	cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DHEATHMOOR_SANITIZE=fuzz -DHEATHMOOR_SHELL=OFF
	cmake --build build-fuzz --target heathmoor_fuzz
	mkdir -p build-fuzz/findings
	corpus=$$(mktemp -d) && trap 'rm -rf "$$corpus"' EXIT && \
	  ./build-fuzz/src/fuzz/heathmoor_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=60 \
	    -dict=src/fuzz/commands.dict -artifact_prefix=build-fuzz/findings/ -print_final_stats=1 \
	    "$$corpus" src/fuzz/corpus

clean:
	rm -rf build build-address build-thread build-fuzz build-windows dist
