# A thin front over CMake: the build lives in build/.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all configure deps test bench clean install uninstall deb demo

# The steps run one after another: cmake runs the build itself in parallel.
.NOTPARALLEL:

all: configure
	cmake --build $(BUILD) -j $(JOBS)

configure:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

# Before test, demo, fuzz and bench (check-sanitize and check-dos run test),
# deps installs the Debian packages that step needs, when some are missing;
# tools/deps holds the lists. make deps alone installs those of every step.
DEPS_STEP = all
deps:
	@tools/deps $(DEPS_STEP)

test: DEPS_STEP = test
test: deps all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Times the expander and the whole program against bash, and the default
# viewer against chafa and timg; not part of test.
# BENCH_FLAGS: -q for fewer trials, -n COUNT for fewer entries in (d), (e).
# Then the review at a terminal; REVIEW_BENCH_FLAGS: -q for fewer photos.
# Then the journal's cost to the key loop; JOURNAL_BENCH_FLAGS: -q for
# 10,000 names in place of 100,000, -n COUNT for COUNT.
BENCH_FLAGS ?=
REVIEW_BENCH_FLAGS ?=
JOURNAL_BENCH_FLAGS ?=
bench: DEPS_STEP = bench
bench: deps all
	$(BUILD)/markview_bench $(BENCH_FLAGS)
	$(BUILD)/viewer_bench $(BENCH_FLAGS)
	$(BUILD)/markview_review_bench $(REVIEW_BENCH_FLAGS)
	$(BUILD)/markview_bench_journal $(JOURNAL_BENCH_FLAGS)

clean:
	rm -rf $(BUILD)

# make install [PREFIX=/usr/local] [DESTDIR=]: bin/markview, the viewer
# bin/vpic.exe beside it, share/man/man1/markview.1.gz (and vpic.exe.1.gz, a
# link to it), share/bash-completion/completions/markview and
# share/doc/markview/ (copyright, changelog.gz), programs stripped; the paths
# written go into $(BUILD)/installed.txt, and make uninstall removes exactly
# those files. Only what is installed is built for it, so installing needs
# neither the tests nor the bench built; the packages of the build come first.
INSTALLED_TARGETS = markview vpic.exe markview_docs
install: DEPS_STEP = build
install: deps configure
	cmake --build $(BUILD) -j $(JOBS) --target $(INSTALLED_TARGETS)
	DESTDIR="$(DESTDIR)" tools/install $(BUILD) "$(PREFIX)"

uninstall:
	tools/uninstall $(BUILD)

# make deb [MAINTAINER='Name <mail>']: markview_VERSION_ARCH.deb here, of
# what make install installs under /usr, its dependencies the packages of the
# libraries the programs link or load; install it with
# apt-get install ./markview_*.deb.
MAINTAINER ?=
deb: DEPS_STEP = deb
deb: export MARKVIEW_MAINTAINER = $(MAINTAINER)
deb: deps all
	rm -rf $(BUILD)/package
	cpack --config $(BUILD)/CPackConfig.cmake -B $(BUILD)/package
	cp $(BUILD)/package/markview_*.deb .

# A review of the sample pictures with the default viewer, vpic.exe, which
# markview finds built beside it; the marked names go to picked.txt, shown at
# the end.
DEMO_FILES = 'examples/pictures/{,*/}*.{png,jpg,gif}'

demo: DEPS_STEP = demo
demo: deps configure
	cmake --build $(BUILD) -j $(JOBS) --target markview vpic.exe
	@echo
	@echo "markview $(DEMO_FILES) > picked.txt"
	@echo "Keys: Enter mark, Space unmark, n next, p previous, Ctrl-L again,"
	@echo "      ? help, Esc quit (marks kept), Ctrl-C abort (nothing kept)."
	@echo
	@"$(abspath $(BUILD))/markview" $(DEMO_FILES) >picked.txt; \
	status=$$?; \
	echo; echo "picked.txt:"; cat picked.txt; exit $$status

# Checking builds. check-sanitize runs the whole suite built with
# AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer; any report
# aborts the process that made it, so it cannot pass for an exit code of ours.
# fuzz builds the libFuzzer targets with clang and runs each for FUZZ_TIME
# seconds from its seed corpus.
# check-dos runs the whole suite built with the 16-bit program's sizes
# (MARKVIEW_DOS_LIMITS).
SAN_BUILD ?= build-asan
DOS_BUILD ?= build-dos
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME ?= 60
SAN_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:abort_on_error=1

.PHONY: check-sanitize check-dos fuzz check-fresh

check-sanitize:
	$(SAN_ENV) $(MAKE) test BUILD=$(SAN_BUILD) CMAKE_FLAGS=-DMARKVIEW_SANITIZE=ON

check-dos:
	$(MAKE) test BUILD=$(DOS_BUILD) CMAKE_FLAGS=-DMARKVIEW_DOS_LIMITS=ON

fuzz: DEPS_STEP = fuzz
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -DMARKVIEW_FUZZ=ON -DMARKVIEW_TESTS=OFF -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	$(SAN_ENV) tests/fuzz/run $(FUZZ_BUILD) $(FUZZ_TIME)

# check-fresh: the README's commands on a Debian that has never seen
# markview (tools/check-fresh, as root: it makes roots with mmdebstrap, mounts
# and changes root). In a minimal root, with a clean clone of the commit
# checked out: make demo, make test, make deb; in a second one the package
# is installed with apt-get, draws every format and is removed. It prints
# each step's time and the suite's summary; the logs go to $(BUILD)/check-fresh.
check-fresh: DEPS_STEP = fresh
check-fresh: deps
	JOBS=$(JOBS) tools/check-fresh $(BUILD)/check-fresh
