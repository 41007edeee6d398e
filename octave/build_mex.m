% SPDX-License-Identifier: BSD-3-Clause
function build_mex(outputDir)
  % BUILD_MEX  Compile the chaosmix MEX functions from the chaosmix sources: the ciphers
  % cubemix, cubeunmix, foldmix and foldunmix, and the analysis functions npcruaci,
  % imentropy, localentropy, adjcorr and cipheranalysis.
  %
  %   build_mex()           builds the nine MEX files into the current directory.
  %   build_mex(OUTPUTDIR)  builds them into OUTPUTDIR (created when missing).
  %
  %   Works with the mex command of MATLAB and of GNU Octave; needs a C++20 compiler.
  %   Each source is compiled once, then every function is linked from the objects it
  %   needs. The help files (cubemix.m, ...) are copied next to the MEX files, with the
  %   sample images of their examples (camera.png, astronaut.png, IMAGES.md) and, for
  %   Octave, PKG_ADD and PKG_DEL (imread then finds the images by name).
  if nargin < 1
    outputDir = pwd;
  end
  if ~exist(outputDir, 'dir')
    mkdir(outputDir);
  end
  outputDir = absolutePath(outputDir);
  root = fileparts(fileparts(mfilename('fullpath')));
  octave = exist('OCTAVE_VERSION', 'builtin') ~= 0;

  % What each function compiles and the flags it needs: mex/sources.txt, which the CMake build
  % and the Octave package read too.
  list = readSourceList(fullfile(root, 'mex', 'sources.txt'));
  includes = cellfun(@(d) ['-I' fullfile(root, d)], list.MEX_INCLUDE_DIRS, 'UniformOutput', false);
  gnuFlags = strjoin(list.MEX_CXXFLAGS, ' ');
  if octave
    % mkoctfile (GCC or clang, also on Windows) takes its compiler flags from CXXFLAGS, which
    % replaces its own: those (the environment's CXXFLAGS, or else Octave's own), then ours.
    previous = getenv('CXXFLAGS');
    setenv('CXXFLAGS', [strtrim(mkoctfile('-p', 'CXXFLAGS')) ' ' gnuFlags]);
    restoreFlags = onCleanup(@() setenv('CXXFLAGS', previous));
    flags = includes;
  elseif isMicrosoftCompiler()
    flags = [includes, {['COMPFLAGS=$COMPFLAGS ' strjoin(list.MEX_MSVC_FLAGS, ' ')]}];
  else
    % GCC, MinGW, clang and Apple clang.
    flags = [includes, {['CXXFLAGS=$CXXFLAGS ' gnuFlags]}];
  end

  objectRoot = tempname();
  mkdir(objectRoot);
  removeObjects = onCleanup(@() removeDirectory(objectRoot));

  % Every source is compiled once, then each function is linked from the objects of its sources.
  names = list.MEX_FUNCTIONS;
  objects = containers.Map();
  for i = 1:numel(names)
    if ~isfield(list, names{i})
      error('build_mex: mex/sources.txt lists no sources for %s', names{i});
    end
    sources = expandSources(root, list.(names{i}));
    for k = 1:numel(sources)
      if ~isKey(objects, sources{k})
        objects(sources{k}) = compileSource(root, sources{k}, flags, objectRoot, octave);
      end
    end
    linked = cellfun(@(source) objects(source), sources, 'UniformOutput', false);
    if octave
      output = {'-o', fullfile(outputDir, [names{i} '.mex'])};
      libraries = {};
    else
      output = {'-outdir', outputDir, '-output', names{i}};
      libraries = list.MEX_MATLAB_LIBS;
    end
    mex(output{:}, linked{:}, libraries{:});
    copyfile(fullfile(root, 'octave', [names{i} '.m']), outputDir);
  end
  copyfile(fullfile(root, 'data', 'camera.png'), outputDir);
  copyfile(fullfile(root, 'data', 'astronaut.png'), outputDir);
  copyfile(fullfile(root, 'data', 'README.md'), fullfile(outputDir, 'IMAGES.md'));
  if octave
    copyfile(fullfile(root, 'octave', 'PKG_ADD'), outputDir);
    copyfile(fullfile(root, 'octave', 'PKG_DEL'), outputDir);
  end
end

function list = readSourceList(file)
  % The variables of mex/sources.txt (NAME = WORD... lines; # comments; a line ending in a
  % backslash continues on the next) as fields of a struct, each a cell array of its words.
  text = regexprep(fileread(file), '\\\r?\n', ' ');
  lines = regexp(text, '\r?\n', 'split');
  list = struct();
  for i = 1:numel(lines)
    line = strtrim(lines{i});
    if isempty(line) || line(1) == '#'
      continue;
    end
    tokens = regexp(line, '^(\w+)\s*=\s*(.*)$', 'tokens', 'once');
    if isempty(tokens)
      error('build_mex: %s: not a NAME = WORD... line: %s', file, line);
    end
    list.(tokens{1}) = regexp(strtrim(tokens{2}), '\s+', 'split');
  end
end

function sources = expandSources(root, words)
  % The source paths (relative to root, '/'-separated) the words stand for: DIR/*.cpp is every
  % .cpp file of DIR, in name order.
  sources = {};
  for i = 1:numel(words)
    [directory, pattern, extension] = fileparts(words{i});
    if any(pattern == '*')
      listing = dir(fullfile(root, directory, [pattern extension]));
      found = sort({listing.name});
      if isempty(found)
        error('build_mex: nothing matches %s', words{i});
      end
      sources = [sources, strcat(directory, '/', found)];
    else
      sources{end + 1} = words{i};
    end
  end
end

function object = compileSource(root, source, flags, objectRoot, octave)
  % Compiles root/source into objectRoot/<its directory> and returns the object's path.
  [subdir, base] = fileparts(source);
  objectDir = fullfile(objectRoot, subdir);
  if ~exist(objectDir, 'dir')
    mkdir(objectDir);
  end
  here = pwd;
  returnHere = onCleanup(@() cd(here));
  cd(objectDir);
  if octave
    mex('-c', flags{:}, fullfile(root, source));
    object = fullfile(objectDir, [base '.o']);
  else
    mex('-c', '-outdir', objectDir, flags{:}, fullfile(root, source));
    object = fullfile(objectDir, [base '.' mexext_object()]);
  end
end

function microsoft = isMicrosoftCompiler()
  % Whether MATLAB's selected C++ compiler is Microsoft Visual C++.
  compiler = mex.getCompilerConfigurations('C++', 'Selected');
  microsoft = ~isempty(compiler) && ~isempty(strfind(compiler(1).Manufacturer, 'Microsoft'));
end

function extension = mexext_object()
  if ispc
    extension = 'obj';
  else
    extension = 'o';
  end
end

function path = absolutePath(path)
  here = pwd;
  cd(path);
  path = pwd;
  cd(here);
end

function removeDirectory(directory)
  if exist('confirm_recursive_rmdir', 'builtin') || exist('confirm_recursive_rmdir')
    confirm_recursive_rmdir(false);
  end
  rmdir(directory, 's');
end
