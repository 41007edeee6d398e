% SPDX-License-Identifier: BSD-3-Clause
function package_test(tarball)
  % Installs the package with pkg into a temporary prefix (never the user's or the system's
  % package lists) and uses it as a new user would: pkg list and pkg describe, pkg load, the
  % help texts, the help examples as written (from a directory without the sample images), and
  % pkg test, which runs every %!test block of the installed functions.
  more off;
  prefix = tempname();
  mkdir(prefix);
  here = pwd;
  cleanup = onCleanup(@() leaveAndRemove(here, prefix));
  cd(prefix);  % nothing of the package's names in the current directory
  pkg('prefix', fullfile(prefix, 'share'), fullfile(prefix, 'lib'));
  pkg('local_list', fullfile(prefix, 'local_packages'));
  pkg('global_list', fullfile(prefix, 'global_packages'));
  pkg('install', '-local', tarball);  % with dependency checks: Depends must hold here

  list = pkg('list');
  assert(numel(list) == 1 && strcmp(list{1}.name, 'chaosmix') && ~list{1}.loaded);
  assert(~isempty(strfind(evalc('pkg list'), 'chaosmix')));
  [description, flag] = pkg('describe', 'chaosmix');
  assert(strcmp(flag{1}, 'Not loaded'));
  assert(strcmp(description{1}.name, 'chaosmix'));
  provides = [description{1}.provides{:}];
  functions = [provides.functions];
  names = {'cubemix', 'cubeunmix', 'foldmix', 'foldunmix', ...
           'npcruaci', 'imentropy', 'localentropy', 'adjcorr', 'cipheranalysis'};
  assert(isempty(setxor(names, functions)), 'pkg describe lists %s', strjoin(functions, ', '));
  text = evalc('pkg describe -verbose chaosmix');
  assert(~isempty(strfind(text, 'foldmix')), 'pkg describe -verbose says: %s', text);
  assert(list{1}.depends{1}.package, 'octave');

  pkg('load', 'chaosmix');
  for i = 1:numel(names)
    where = which(names{i});
    assert(strncmp(where, prefix, numel(prefix)) && strcmp(where(end-3:end), '.mex'), ...
           '%s resolves to %s', names{i}, where);
    runHelpExample(names{i});
  end
  assert(~isempty(strfind(evalc('help cubemix'), 'cubemix(I, ROUNDS, KEY)')));
  image = fullfile(fileparts(which('foldmix')), 'astronaut.png');
  assert(isfile(image) && isfile(fullfile(fileparts(image), 'IMAGES.md')));

  % pkg test runs the tests of every installed function and prints a summary; the failures
  % appear as "FAIL" lines.
  summary = evalc('pkg test chaosmix');
  printf('%s', summary);
  passes = regexp(summary, 'PASS\s+(\d+)', 'tokens', 'once');
  failures = regexp(summary, 'FAIL\s+(\d+)', 'tokens', 'once');
  assert(~isempty(passes) && str2double(passes{1}) >= 100, 'pkg test ran too little');
  for i = 1:numel(names)
    assert(~isempty(regexp(summary, [names{i} '\.m \.+ pass'], 'once')), ...
           'pkg test did not run the tests of %s', names{i});
  end
  assert(isempty(failures) || str2double(failures{1}) == 0, 'pkg test failed');

  pkg('unload', 'chaosmix');
  assert(isempty(strfind(IMAGE_PATH(), fileparts(image))), 'PKG_DEL left IMAGE_PATH changed');
  printf('the package installs, describes itself, loads, runs its examples and passes its tests\n');
end

function runHelpExample(name)
  % The lines after "Example" in the help text, up to the next blank line, run as written; where
  % the last one shows the round trip (isequal ...), it gives 1.
  text = help(name);
  lines = regexp(text, "\n", "split");
  first = find(~cellfun(@isempty, regexp(lines, '^\s*Example.*:$')), 1);
  assert(~isempty(first), '%s has no example', name);
  example = {};
  for k = first + 1:numel(lines)
    if isempty(strtrim(lines{k}))
      break;
    end
    example{end + 1} = strtrim(lines{k});
  end
  output = evalc(strjoin(example, "\n"));
  if strncmp(example{end}, 'isequal', 7)
    assert(~isempty(regexp(output, 'ans = 1\s*$', 'once')), '%s example gives: %s', name, output);
  end
end

function leaveAndRemove(here, directory)
  cd(here);
  confirm_recursive_rmdir(false);
  rmdir(directory, 's');
end
