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

  % The language level and the floating-point rules (no contraction, no fast-math) for each
  % compiler family: every ciphertext depends on every rounding.
  includes = {['-I' root], ['-I' fullfile(root, 'include')], ...
              ['-I' fullfile(root, 'mex', 'static_export')]};
  gnuFlags = '-std=c++20 -ffp-contract=off -fno-fast-math';
  if octave
    % mkoctfile (GCC or clang, also on Windows) takes its compiler flags from the environment.
    previous = getenv('CXXFLAGS');
    setenv('CXXFLAGS', ['-O2 ' gnuFlags]);
    restoreFlags = onCleanup(@() setenv('CXXFLAGS', previous));
    flags = includes;
  elseif isMicrosoftCompiler()
    flags = [includes, {'COMPFLAGS=$COMPFLAGS /std:c++20 /fp:precise'}];
  else
    % GCC, MinGW, clang and Apple clang.
    flags = [includes, {['CXXFLAGS=$CXXFLAGS ' gnuFlags]}];
  end

  objectRoot = tempname();
  mkdir(objectRoot);
  removeObjects = onCleanup(@() removeDirectory(objectRoot));

  shared = compileAll(root, 'mex', {'arguments.cpp', 'key_reading.cpp'}, flags, ...
                      objectRoot, octave);
  cubeCipher = compileAll(root, 'cube', {}, flags, objectRoot, octave);
  foldCipher = compileAll(root, 'fold', {}, flags, objectRoot, octave);
  cube = [cubeCipher, compileAll(root, 'mex', {'cube_front_end.cpp'}, flags, objectRoot, octave)];
  fold = [foldCipher, compileAll(root, 'mex', {'fold_front_end.cpp'}, flags, objectRoot, octave)];
  % The analysis functions run both ciphers through the analysis library, whose report runs
  % the chosen-plaintext attack.
  measuring = [compileAll(root, 'analysis', {}, flags, objectRoot, octave), ...
               compileAll(root, 'attack', {}, flags, objectRoot, octave), ...
               compileAll(root, 'mex', {'analysis_arguments.cpp'}, flags, objectRoot, octave), ...
               cubeCipher, foldCipher];
  names = {'cubemix', 'cubeunmix', 'foldmix', 'foldunmix', ...
           'npcruaci', 'imentropy', 'localentropy', 'adjcorr', 'cipheranalysis'};
  entries = compileAll(root, 'mex', strcat(names, '.cpp'), flags, objectRoot, octave);
  cores = [{cube, cube, fold, fold}, repmat({measuring}, 1, 5)];
  for i = 1:numel(names)
    objects = [entries(i), cores{i}, shared];
    if octave
      output = {'-o', fullfile(outputDir, [names{i} '.mex'])};
    else
      output = {'-outdir', outputDir, '-output', names{i}};
    end
    mex(output{:}, objects{:});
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

function objects = compileAll(root, subdir, files, flags, objectRoot, octave)
  % Compiles root/subdir/<file> for every file (every .cpp file when files is empty) into
  % objectRoot/subdir, and returns the object paths.
  sourceDir = fullfile(root, subdir);
  if isempty(files)
    listing = dir(fullfile(sourceDir, '*.cpp'));
    files = {listing.name};
  end
  objectDir = fullfile(objectRoot, subdir);
  if ~exist(objectDir, 'dir')
    mkdir(objectDir);
  end
  if octave
    objectExtension = '.o';
  else
    objectExtension = ['.' mexext_object()];
  end
  here = pwd;
  returnHere = onCleanup(@() cd(here));
  cd(objectDir);
  objects = cell(1, numel(files));
  for i = 1:numel(files)
    source = fullfile(sourceDir, files{i});
    if octave
      mex('-c', flags{:}, source);
    else
      mex('-c', '-outdir', objectDir, flags{:}, source);
    end
    [~, base] = fileparts(files{i});
    objects{i} = fullfile(objectDir, [base objectExtension]);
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
